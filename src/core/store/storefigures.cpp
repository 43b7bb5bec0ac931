#include "store/storefigures.h"

#include "store/mailqueue.h"
#include "store/storesql.h"
#include "store/webhookqueue.h"

#include <map>

namespace {

const QString kFailure = QStringLiteral("Não foi possível ler os números do armazenamento");

// How many rows of the queue are in each of two states; the state's index answers.
std::pair<qint64, qint64> queueCounts(CallStore &store, const QString &table,
                                      const QString &pending, const QString &failed)
{
    QSqlQuery query = runSql(
        store,
        QStringLiteral("SELECT Estado, COUNT(*) FROM %1 WHERE Estado IN (?, ?) GROUP BY Estado")
            .arg(table),
        {pending, failed}, kFailure);
    std::pair<qint64, qint64> counts;
    while (query.next()) {
        const qint64 count = query.value(1).toLongLong();
        (query.value(0).toString() == pending ? counts.first : counts.second) = count;
    }
    return counts;
}

} // namespace

StoreFigures readStoreFigures(CallStore &store)
{
    const SqlDialect &dialect = store.dialect();
    std::map<QString, StoreFigures::Station> stations;
    // Resumo_Chamadas holds a row per day, station and few more keys: far fewer than the calls.
    QSqlQuery summed = runSql(store,
                              QStringLiteral("SELECT Estacao, SUM(Chamadas) "
                                             "FROM Resumo_Chamadas GROUP BY Estacao"),
                              {}, kFailure);
    while (summed.next()) {
        StoreFigures::Station &station = stations[summed.value(0).toString()];
        station.calls = summed.value(1).toLongLong();
    }
    QSqlQuery rejected = runSql(
        store, QStringLiteral("SELECT COALESCE(Estacao, ''), COUNT(*) FROM Rejeitados GROUP BY 1"),
        {}, kFailure);
    while (rejected.next())
        stations[rejected.value(0).toString()].rejected = rejected.value(1).toLongLong();
    // When each capturing station last received a record, kept as it stores them.
    QSqlQuery received =
        runSql(store,
               QStringLiteral("SELECT Estacao, Ultimo_Registro FROM Posicao_Diario "
                              "WHERE Ultimo_Registro IS NOT NULL"),
               {}, kFailure);
    while (received.next())
        stations[received.value(0).toString()].lastRecord =
            dialect.readTimestamp(received.value(1));
    StoreFigures figures;
    for (auto &[estacao, station] : stations) {
        station.estacao = estacao;
        figures.stations << station;
    }
    std::tie(figures.mailPending, figures.mailFailed) = queueCounts(
        store, QStringLiteral("Correio"), MailQueue::stateName(MailQueue::State::Pending),
        MailQueue::stateName(MailQueue::State::Failed));
    std::tie(figures.webhooksPending, figures.webhooksFailed) = queueCounts(
        store, QStringLiteral("Webhooks"), WebhookQueue::stateName(WebhookQueue::State::Pending),
        WebhookQueue::stateName(WebhookQueue::State::Failed));
    return figures;
}
