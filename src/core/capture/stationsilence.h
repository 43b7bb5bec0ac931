#pragma once

#include "settings/appsettings.h"
#include "store/stationbeats.h"

#include <chrono>
#include <QStringList>

class CallStore;

// The stations of the store whose heartbeat is older than [Alarm] stationSilenceMinutes, and not
// the last of a stop on purpose: each is told once until it beats again, by mail to [Alarm] mailTo
// through the mail queue and to the webhook receiver when [Webhook] events asks for alerts, both
// queued in the transaction that marks the silence told, so that of every station and portal
// watching at once exactly one tells it, and none twice.
class StationSilence
{
public:
    // A minute, unless BILHETADOR_TEST_MINUTE_MS makes it shorter for the tests; the heartbeat's
    // period, half of one; and the silence [Alarm] stationSilenceMinutes gives.
    static std::chrono::milliseconds minute();
    static std::chrono::milliseconds beatPeriod() { return minute() / 2; }
    static std::chrono::milliseconds silenceOf(const AlarmSettings &alarm)
    {
        return minute() * alarm.stationSilenceMinutes;
    }

    // `own`: the watcher's own station, never told of (empty for the portal).
    StationSilence(const AppSettings &settings, std::chrono::milliseconds silence, QString own)
        : m_settings(settings), m_silence(silence), m_own(std::move(own))
    {
    }

    // Tells of the silent stations among `stations` at `now`; returns what was told. Throws
    // Failure.
    QStringList watch(CallStore &store, const QList<StationState> &stations, const QDateTime &now);

    static QString message(const StationState &station, const QDateTime &now);
    // Whether its beat is older than `silence`, not that of a stop; without a silence set, older
    // than four beats.
    static bool looksSilent(const StationState &station, const QDateTime &now,
                            std::chrono::milliseconds silence);
    // "em dia", "silenciosa há N min" when it looks silent, or "encerrada em 03/01/2027 18:02"
    // after a stop.
    static QString stateText(const StationState &station, const QDateTime &now,
                             std::chrono::milliseconds silence);
    // "ligado", or "sem ligação desde 03/01/2027 04:10".
    static QString linkText(const StationBeat &beat);

private:
    void queue(CallStore &store, const StationState &station, const QString &told,
               const QDateTime &now);

    const AppSettings &m_settings;
    std::chrono::milliseconds m_silence;
    QString m_own;
};
