#include "store/stationbeats.h"

#include "store/callstore.h"
#include "store/storesql.h"

#include <limits>

namespace {

const QString kWriteFailure = QStringLiteral("Não foi possível gravar a batida da estação");
const QString kReadFailure = QStringLiteral("Não foi possível ler as estações");
const QString kColumns = QStringLiteral("Estacao, Batida, Ultimo_Registro, Chamadas_Hoje, "
                                        "Bytes_Diario, Ligado, Ligacao_Desde, Versao, Host, "
                                        "Silencio_Avisado, Encerrada");

StationState stateOf(const QSqlQuery &query, const SqlDialect &dialect)
{
    StationState state;
    StationBeat &beat = state.beat;
    beat.estacao = query.value(0).toString();
    beat.batida = dialect.readTimestamp(query.value(1));
    if (!query.value(2).isNull())
        beat.ultimoRegistro = dialect.readTimestamp(query.value(2));
    beat.chamadasHoje = query.value(3).toLongLong();
    beat.bytesDiario = query.value(4).toLongLong();
    beat.ligado = query.value(5).toInt() != 0;
    if (!query.value(6).isNull())
        beat.ligacaoDesde = dialect.readTimestamp(query.value(6));
    beat.versao = query.value(7).toString();
    beat.host = query.value(8).toString();
    if (!query.value(9).isNull())
        state.silencioAvisado = dialect.readTimestamp(query.value(9));
    beat.encerrada = !query.value(10).isNull();
    return state;
}

QVariant timestampOrNull(const SqlDialect &dialect, const QDateTime &when)
{
    return when.isValid() ? dialect.timestamp(when) : QVariant();
}

} // namespace

void StationBeats::beat(const StationBeat &beat)
{
    const SqlDialect &dialect = m_store.dialect();
    runSql(m_store,
           // Before this run's first record, the last is the one the store keeps for the station.
           QStringLiteral(
               "INSERT INTO Tbl_Estacoes (%1) VALUES (?, ?, COALESCE(?, (SELECT "
               "Ultimo_Registro FROM Posicao_Diario WHERE Estacao = ?)), ?, ?, ?, ?, ?, "
               "?, NULL, ?) "
               "ON CONFLICT (Estacao) DO UPDATE SET Batida = excluded.Batida, "
               "Ultimo_Registro = excluded.Ultimo_Registro, Chamadas_Hoje = "
               "excluded.Chamadas_Hoje, Bytes_Diario = excluded.Bytes_Diario, Ligado = "
               "excluded.Ligado, Ligacao_Desde = excluded.Ligacao_Desde, Versao = "
               "excluded.Versao, Host = excluded.Host, Silencio_Avisado = NULL, Encerrada = "
               "excluded.Encerrada")
               .arg(kColumns),
           {beat.estacao, dialect.timestamp(beat.batida),
            timestampOrNull(dialect, beat.ultimoRegistro), beat.estacao, beat.chamadasHoje,
            beat.bytesDiario, beat.ligado ? 1 : 0, timestampOrNull(dialect, beat.ligacaoDesde),
            beat.versao, beat.host, beat.encerrada ? dialect.timestamp(beat.batida) : QVariant()},
           kWriteFailure);
}

qint64 StationBeats::callsOn(const QString &estacao, QDate day)
{
    QSqlQuery query = runSql(
        m_store,
        QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples WHERE Data_Final = ? AND Estacao = ?"),
        {m_store.dialect().date(day), estacao},
        QStringLiteral("Não foi possível contar as chamadas de hoje da estação"));
    return query.next() ? query.value(0).toLongLong() : 0;
}

QList<StationState> StationBeats::list(int limit, int offset)
{
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT %1 FROM Tbl_Estacoes ORDER BY Estacao LIMIT ? OFFSET ?")
                   .arg(kColumns),
               {limit < 0 ? std::numeric_limits<int>::max() : limit, offset}, kReadFailure);
    QList<StationState> stations;
    while (query.next())
        stations << stateOf(query, m_store.dialect());
    return stations;
}

qint64 StationBeats::count()
{
    QSqlQuery query =
        runSql(m_store, QStringLiteral("SELECT COUNT(*) FROM Tbl_Estacoes"), {}, kReadFailure);
    return query.next() ? query.value(0).toLongLong() : 0;
}

bool StationBeats::claimSilence(const QString &estacao, const QDateTime &beatBefore,
                                const QDateTime &now,
                                const std::function<void(const StationState &)> &tell)
{
    bool claimed = false;
    const SqlDialect &dialect = m_store.dialect();
    m_store.inTransaction(kWriteFailure, [&] {
        // The update's condition decides: another watcher's update of the row waits for this
        // transaction and then finds the silence told.
        QSqlQuery update =
            runSql(m_store,
                   QStringLiteral("UPDATE Tbl_Estacoes SET Silencio_Avisado = ? "
                                  "WHERE Estacao = ? AND Silencio_Avisado IS NULL "
                                  "AND Encerrada IS NULL AND Batida < ?"),
                   {dialect.timestamp(now), estacao, dialect.timestamp(beatBefore)}, kWriteFailure);
        if (update.numRowsAffected() != 1)
            return;
        QSqlQuery row = runSql(
            m_store, QStringLiteral("SELECT %1 FROM Tbl_Estacoes WHERE Estacao = ?").arg(kColumns),
            {estacao}, kReadFailure);
        if (!row.next())
            return;
        const StationState state = stateOf(row, dialect);
        row.finish();
        tell(state);
        claimed = true;
    });
    return claimed;
}
