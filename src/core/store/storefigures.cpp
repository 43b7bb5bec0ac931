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

// The calls per station of the summaries' rows `condition` takes, and their sum.
std::map<QString, qint64> callsPerStation(CallStore &store, const QString &condition,
                                          const QVariantList &values, qint64 &sum)
{
    QSqlQuery summed = runSql(store,
                              QStringLiteral("SELECT Estacao, SUM(Chamadas) FROM Resumo_Chamadas "
                                             "%1 GROUP BY Estacao")
                                  .arg(condition),
                              values, kFailure);
    std::map<QString, qint64> calls;
    sum = 0;
    while (summed.next()) {
        calls[summed.value(0).toString()] = summed.value(1).toLongLong();
        sum += summed.value(1).toLongLong();
    }
    return calls;
}

qint64 countedCalls(CallStore &store)
{
    QSqlQuery counted =
        runSql(store, QStringLiteral("SELECT Linhas FROM Contagem_Chamadas"), {}, kFailure);
    return counted.next() ? counted.value(0).toLongLong() : 0;
}

} // namespace

StoreFigures StoreFiguresReader::read(CallStore &store, QDate today)
{
    const SqlDialect &dialect = store.dialect();
    std::map<QString, StoreFigures::Station> stations;
    // The summaries' key begins with the day: the recent days are a few rows of its index.
    const QDate since = today.addDays(-1);
    const QString recentOnly = QStringLiteral("WHERE Data_Final >= ?");
    const std::lock_guard guard(m_lock);
    qint64 recentSum = 0;
    std::map<QString, qint64> recent =
        callsPerStation(store, recentOnly, {dialect.date(since)}, recentSum);
    const qint64 notRecent = countedCalls(store) - recentSum;
    if (since != m_since || notRecent != m_anchor) {
        // The count first: a call stored while the sums are read leaves the next read's count
        // differing from the anchor, and everything is added up again then.
        const qint64 counted = countedCalls(store);
        qint64 beforeSum = 0;
        m_before = callsPerStation(store, QStringLiteral("WHERE Data_Final < ?"),
                                   {dialect.date(since)}, beforeSum);
        recent = callsPerStation(store, recentOnly, {dialect.date(since)}, recentSum);
        m_anchor = counted - recentSum;
        m_since = since;
    }
    for (const auto &[estacao, calls] : m_before)
        stations[estacao].calls += calls;
    for (const auto &[estacao, calls] : recent)
        stations[estacao].calls += calls;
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
