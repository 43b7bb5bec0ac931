#include "store/callpurge.h"

#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QSqlError>
#include <QThread>

namespace {

const QString kFailure = QStringLiteral("Não foi possível apagar as chamadas antigas");
const QString kRecordFailure = QStringLiteral("Não foi possível registrar o expurgo");
const QString kInProgress = QStringLiteral("em andamento");
const QString kDone = QStringLiteral("concluído");
// The key of PostgreSQL's advisory lock held by the station that purges.
constexpr qint64 kPurgeLock = 0x42696c6845; // "BilhE"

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

bool CallPurge::claim()
{
    if (!m_store.isPostgres())
        return true;
    m_store.open();
    // A purge killed a moment ago may leave its server process at work on its last statement,
    // the lock still held, for a while: that one is waited for, a purge under way not forever.
    QSqlQuery lock(m_store.database());
    const bool had = lock.exec(QStringLiteral("SET lock_timeout = '60s'")) &&
                     lock.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kPurgeLock));
    if (!had && lock.lastError().nativeErrorCode() != QLatin1String("55P03"))
        m_store.fail(kFailure, lock.lastError().text());
    if (!lock.exec(QStringLiteral("SET lock_timeout = 0")))
        m_store.fail(kFailure, lock.lastError().text());
    return had;
}

bool CallPurge::hasCallsBefore(QDate day)
{
    return runSql(m_store, QStringLiteral("SELECT 1 FROM Tbl_Simples WHERE Data_Final < ? LIMIT 1"),
                  {m_store.dialect().date(day)}, kFailure)
        .next();
}

qint64 CallPurge::begin(QDate before, const QString &archive)
{
    const SqlDialect &dialect = m_store.dialect();
    qint64 key = 0;
    m_store.inTransaction(kRecordFailure, [&] {
        runSql(m_store,
               QStringLiteral("INSERT INTO Expurgos (Feito, Ate, Chamadas, Rejeitadas, Arquivo, "
                              "Estado) VALUES (?, ?, 0, 0, ?, '%1')")
                   .arg(kInProgress),
               {dialect.timestamp(QDateTime::currentDateTime()), dialect.date(before), archive},
               kRecordFailure);
        QSqlQuery last =
            runSql(m_store, QStringLiteral("SELECT MAX(Cod) FROM Expurgos"), {}, kRecordFailure);
        last.next();
        key = last.value(0).toLongLong();
    });
    return key;
}

void CallPurge::archived(qint64 purge, qint64 calls, qint64 size, const QString &sha256)
{
    runSql(
        m_store,
        QStringLiteral("UPDATE Expurgos SET Chamadas = ?, Tamanho = ?, Sha256 = ? WHERE Cod = ?"),
        {calls, size, sha256, purge}, kRecordFailure);
}

qint64 CallPurge::deleteCalls(qint64 purge, const std::vector<qint64> &cods)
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
            runSql(m_store, QStringLiteral("UPDATE Expurgos SET Ultimo_Cod = ? WHERE Cod = ?"),
                   {values.last(), purge}, kFailure);
        });
        batch = nextBatchSize(batch, heldMs);
    }
    return deleted;
}

qint64 CallPurge::deleteRejectedLines(qint64 purge, QDate before)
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
            runSql(m_store,
                   QStringLiteral("UPDATE Expurgos SET Rejeitadas = Rejeitadas + ? WHERE Cod = ?"),
                   {done, purge}, kFailure);
        });
        deleted += done;
        if (done < batch)
            return deleted;
        batch = nextBatchSize(batch, heldMs);
    }
}

void CallPurge::finish(qint64 purge)
{
    runSql(m_store, QStringLiteral("UPDATE Expurgos SET Estado = '%1' WHERE Cod = ?").arg(kDone),
           {purge}, kRecordFailure);
}

void CallPurge::discard(qint64 purge)
{
    runSql(m_store,
           QStringLiteral("DELETE FROM Expurgos WHERE Cod = ? AND Estado = '%1'").arg(kInProgress),
           {purge}, kRecordFailure);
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

std::optional<PurgeRecord> CallPurge::inProgress()
{
    const QList<PurgeRecord> all = records();
    for (const PurgeRecord &purge : all) {
        if (!purge.concluido)
            return purge;
    }
    return std::nullopt;
}

QList<PurgeRecord> CallPurge::records()
{
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT Cod, Feito, Ate, Chamadas, Rejeitadas, Arquivo, Sha256, "
                              "Tamanho, Estado, Ultimo_Cod FROM Expurgos ORDER BY Cod"),
               {}, QStringLiteral("Não foi possível ler os expurgos"));
    const SqlDialect &dialect = m_store.dialect();
    QList<PurgeRecord> records;
    while (query.next()) {
        PurgeRecord purge;
        purge.cod = query.value(0).toLongLong();
        purge.feito = dialect.readTimestamp(query.value(1));
        purge.ate = dialect.readDate(query.value(2));
        purge.chamadas = query.value(3).toLongLong();
        purge.rejeitadas = query.value(4).toLongLong();
        purge.arquivo = query.value(5).toString();
        purge.sha256 = query.value(6).toString();
        purge.tamanho = query.value(7).isNull() ? -1 : query.value(7).toLongLong();
        purge.concluido = query.value(8).toString() == kDone;
        purge.ultimoCod = query.value(9).toLongLong();
        records.append(purge);
    }
    return records;
}
