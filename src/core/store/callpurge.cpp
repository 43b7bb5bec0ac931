#include "store/callpurge.h"

#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>

namespace {

const QString kFailure = QStringLiteral("Não foi possível apagar as chamadas antigas");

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
    for (std::size_t first = 0; first < cods.size(); first += kBatch) {
        const std::size_t count = std::min<std::size_t>(kBatch, cods.size() - first);
        QVariantList values;
        for (std::size_t i = first; i < first + count; ++i)
            values << cods[i];
        m_store.inTransaction(kFailure, [&] {
            deleted += runSql(m_store,
                              QStringLiteral("DELETE FROM Tbl_Simples WHERE Cod IN (%1)")
                                  .arg(QStringList(count, QStringLiteral("?")).join(u',')),
                              values, kFailure)
                           .numRowsAffected();
        });
    }
    return deleted;
}

qint64 CallPurge::deleteRejectedLines(QDate before)
{
    const QVariant until = m_store.dialect().timestamp(before.startOfDay());
    qint64 deleted = 0;
    for (;;) {
        int batch = 0;
        m_store.inTransaction(kFailure, [&] {
            batch = runSql(m_store,
                           QStringLiteral("DELETE FROM Rejeitados WHERE Cod IN (SELECT Cod FROM "
                                          "Rejeitados WHERE Recebido < ? ORDER BY Cod LIMIT %1)")
                               .arg(kBatch),
                           {until}, kFailure)
                        .numRowsAffected();
        });
        deleted += batch;
        if (batch < kBatch)
            return deleted;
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
