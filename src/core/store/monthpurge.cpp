/*
 * Removes whole months of archived calls from the partitioned table by dropping their partitions,
 * which spares deleting row by row. dropArchivedMonths goes through the months from the oldest,
 * each in its own transaction, and stillStored then tells which archived calls remain in the
 * table. Where the table is not partitioned, the first drops nothing and the second returns the
 * whole list.
 */
#include "store/monthpurge.h"

#include "common/failure.h"
#include "store/callstore.h"
#include "store/monthpartitions.h"
#include "store/partitionsql.h"

#include <algorithm>

namespace {

const QString kFailure = QStringLiteral("Não foi possível apagar o mês da tabela de chamadas");
constexpr int kAttempts = 400;

} // namespace

// Also opens the store, which the callers rely on when they use its database right afterwards.
bool MonthPurge::applies()
{
    if (!m_store.isPostgres())
        return false;
    m_store.open();
    return MonthPartitions(m_store.database()).isPartitioned();
}

qint64 MonthPurge::dropArchivedMonths(QDate before, const std::vector<qint64> &archived)
{
    if (!applies())
        return 0;
    qint64 dropped = 0;
    for (const QDate month : MonthPartitions(m_store.database()).months()) {
        // Only months that end by `before` go: with 15 March, February goes and March stops the
        // loop. Stopping is right because months() is in date order.
        if (month.addMonths(1) > before)
            break;
        inLockingTransaction(m_store.database(), kFailure, kAttempts,
                             [&] { dropMonth(month, archived, dropped); });
    }
    return dropped;
}

bool MonthPurge::dropMonth(QDate month, const std::vector<qint64> &archived, qint64 &dropped)
{
    QSqlDatabase db = m_store.database();
    const QString partition = MonthPartitions::partitionName(month);
    const auto run = [&](const QString &sql, const QVariantList &values = {}) {
        return execOn(db, sql, values, kFailure);
    };
    // The month's calls can no longer change; capture stores on into the other months.
    run(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(partition));
    qint64 calls = 0;
    for (QSqlQuery cods = run(QStringLiteral("SELECT Cod FROM %1 ORDER BY Cod").arg(partition));
         cods.next(); ++calls) {
        // The search needs `archived` in ascending order. One call missing from it keeps the whole
        // month, and nothing has been changed yet at this point.
        if (!std::binary_search(archived.begin(), archived.end(), cods.value(0).toLongLong()))
            return false;
    }
    // Dropping a partition fires no row triggers, so the month's summaries are deleted here and
    // the row count is lowered below.
    const QVariantList period = {month, month.addMonths(1)};
    run(QStringLiteral("DELETE FROM Resumo_Chamadas WHERE Data_Final >= ? AND Data_Final < ?"),
        period);
    run(QStringLiteral("DELETE FROM Resumo_Horas WHERE Data_Final >= ? AND Data_Final < ?"),
        period);
    // The whole table for the moment the partition leaves it: capture waits that long at most.
    run(QString(MonthPartitions::kLockWait));
    run(QStringLiteral("LOCK TABLE Tbl_Simples IN ACCESS EXCLUSIVE MODE"));
    run(QStringLiteral("ALTER TABLE Tbl_Simples DETACH PARTITION %1").arg(partition));
    run(QStringLiteral("DROP TABLE %1").arg(partition));
    run(QStringLiteral("UPDATE Contagem_Chamadas SET Linhas = Linhas - ?"), {calls});
    // PostgreSQL delivers the notice only when the transaction commits, so listeners never hear of
    // a drop that was rolled back.
    run(QStringLiteral("SELECT pg_notify(?, '')"), {QString(SqlDialect::kChangesChannel)});
    // Added after the last statement, so an attempt that failed to get the lock counts nothing.
    dropped += calls;
    return true;
}

std::vector<qint64> MonthPurge::stillStored(QDate before, const std::vector<qint64> &archived)
{
    if (!applies())
        return archived;
    QSqlQuery query =
        execOn(m_store.database(),
               QStringLiteral("SELECT Cod FROM Tbl_Simples WHERE Data_Final < ? ORDER BY Cod"),
               {before}, kFailure);
    std::vector<qint64> left;
    while (query.next()) {
        const qint64 cod = query.value(0).toLongLong();
        if (std::binary_search(archived.begin(), archived.end(), cod))
            left.push_back(cod);
    }
    return left;
}
