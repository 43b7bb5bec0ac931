#pragma once

#include <chrono>
#include <functional>
#include <QDateTime>
#include <QList>
#include <QString>

class CallStore;

// What a capture station says of itself in its heartbeat.
struct StationBeat
{
    QString estacao;
    QDateTime batida;         // when it beat
    QDateTime ultimoRegistro; // its last record; invalid when none yet
    qint64 chamadasHoje = 0;
    qint64 bytesDiario = 0; // received, in its journal, not yet stored
    bool ligado = false;    // its link to the exchange is up
    QDateTime ligacaoDesde; // since when the link is as `ligado` says
    QString versao;
    QString host;
    bool encerrada = false; // its last beat, at a stop on purpose
};

// A station's row: its last beat, and since when its silence was told (invalid: not told).
struct StationState
{
    StationBeat beat;
    QDateTime silencioAvisado;

    // Whether its last beat is older than `silence` at `now`, not being the one of a stop.
    bool silentAt(const QDateTime &now, std::chrono::milliseconds silence) const
    {
        return silence.count() > 0 && !beat.encerrada && beat.batida.msecsTo(now) > silence.count();
    }
};

// The capture stations' heartbeats (Tbl_Estacoes), one row a station.
class StationBeats
{
public:
    explicit StationBeats(CallStore &store) : m_store(store) {}

    // Writes the station's beat, clearing any silence told of it (and any stop, unless it is the
    // beat of one). Throws Failure.
    void beat(const StationBeat &beat);
    // The calls of the station that ended on `day`. Throws Failure.
    qint64 callsOn(const QString &estacao, QDate day);
    // The stations by name, `limit` from `offset` on; every one with a negative limit.
    QList<StationState> list(int limit = -1, int offset = 0);
    qint64 count();
    // In one transaction: marks the station's silence as told at `now` when its last beat is
    // older than `beatBefore`, not the beat of a stop, and it was not told yet, and then runs
    // `tell` (which queues the
    // mail). Whether it was this caller's to tell: of several watchers at once, exactly one is.
    // Throws Failure, nothing marked, when `tell` does.
    bool claimSilence(const QString &estacao, const QDateTime &beatBefore, const QDateTime &now,
                      const std::function<void(const StationState &)> &tell);

private:
    CallStore &m_store;
};
