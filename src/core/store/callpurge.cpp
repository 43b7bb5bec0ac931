#include "store/callpurge.h"

#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QThread>

namespace {

const QString kFailure = QStringLiteral("Não foi possível apagar as chamadas antigas");

// Runs one batch in a transaction of its own, then leaves the store's lock free at least as
// long as it held it: a writer that waited (capture) gets in before the next batch, instead of
// polling in vain while batches follow one another. Returns how long the lock was held, in ms.
qint64 inShortTransaction(CallStore &store, const std::function<void()> &batch)
{
    QElapsedTimer held;
    held.start();
    store.inTransaction(kFailure, batch);
    const qint64 heldMs = held.elapsed();
    // SQLite copies its log into the file at the commit that fills it: the purge does that work
    // itself, without taking the lock, so that capture's commits do not.
    if (!store.isPostgres())
        runSql(store, QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), {}, kFailure);
    QThread::msleep(std::max<qint64>(heldMs, 2));
    return heldMs;
}

// The next batch's size: as many rows as take about 20 ms to delete on this store.
int nextBatchSize(int size, qint64 heldMs)
{
    if (heldMs < 10)
        return std::min(size * 2, CallPurge::kMaxBatch);
    if (heldMs > 30)
        return std::max(size / 2, 10);
    return size;
}

} // namespace

bool CallPurge::hasCallsBefore(QDate day)
{
    return runSql(m_store, QStringLiteral("SELECT 1 FROM Tbl_Simples WHERE Data_Final < ? LIMIT 1"),
                  {m_store.dialect().date(day)}, kFailure)
        .next();
}

qint64 CallPurge::deleteCalls(const std::vector<qint64> &cods)
{
    qint64 deleted = 0;
    int batch = 100;
    for (std::size_t first = 0; first < cods.size();) {
        const std::size_t count = std::min<std::size_t>(batch, cods.size() - first);
        QVariantList values;
        for (std::size_t i = first; i < first + count; ++i)
            values << cods[i];
        first += count;
        const qint64 heldMs = inShortTransaction(m_store, [&] {
            deleted += runSql(m_store,
                              QStringLiteral("DELETE FROM Tbl_Simples WHERE Cod IN (%1)")
                                  .arg(placeholders(qsizetype(count))),
                              values, kFailure)
                           .numRowsAffected();
        });
        batch = nextBatchSize(batch, heldMs);
    }
    return deleted;
}

qint64 CallPurge::deleteRejectedLines(QDate before)
{
    const QVariant until = m_store.dialect().timestamp(before.startOfDay());
    qint64 deleted = 0;
    for (int batch = 100;;) {
        int done = 0;
        const qint64 heldMs = inShortTransaction(m_store, [&] {
            done = runSql(m_store,
                          QStringLiteral("DELETE FROM Rejeitados WHERE Cod IN (SELECT Cod FROM "
                                         "Rejeitados WHERE Recebido < ? ORDER BY Cod LIMIT %1)")
                              .arg(batch),
                          {until}, kFailure)
                       .numRowsAffected();
        });
        deleted += done;
        if (done < batch)
            return deleted;
        batch = nextBatchSize(batch, heldMs);
    }
}

QStringList CallPurge::journalFilesInUse()
{
    QSqlQuery query =
        runSql(m_store, QStringLiteral("SELECT Arquivo FROM Posicao_Diario"), {}, kFailure);
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

void CallPurge::record(const PurgeRecord &purge)
{
    const SqlDialect &dialect = m_store.dialect();
    runSql(
        m_store,
        QStringLiteral("INSERT INTO Expurgos (Feito, Ate, Chamadas, Rejeitadas, Arquivo, Sha256) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        {dialect.timestamp(purge.feito), dialect.date(purge.ate), purge.chamadas, purge.rejeitadas,
         purge.arquivo, purge.sha256},
        QStringLiteral("Não foi possível registrar o expurgo"));
}

QList<PurgeRecord> CallPurge::records()
{
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT Feito, Ate, Chamadas, Rejeitadas, Arquivo, "
                                            "Sha256 FROM Expurgos ORDER BY Cod"),
                             {}, QStringLiteral("Não foi possível ler os expurgos"));
    const SqlDialect &dialect = m_store.dialect();
    QList<PurgeRecord> records;
    while (query.next()) {
        records.append({dialect.readTimestamp(query.value(0)), dialect.readDate(query.value(1)),
                        query.value(2).toLongLong(), query.value(3).toLongLong(),
                        query.value(4).toString(), query.value(5).toString()});
    }
    return records;
}
