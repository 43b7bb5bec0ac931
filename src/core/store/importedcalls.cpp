/*
 * Copies calls from another table in batches, each committed together with the count of source
 * rows reached. The constructor reads that count and the choice about Cods back by origin, so a
 * caller can go on after rowsDone(). store() prices the batch before its transaction opens, then
 * inserts the calls, passes their Cods to the summaries and records the progress.
 */
#include "store/importedcalls.h"

#include "call/callcolumns.h"
#include "common/failure.h"
#include "store/calllist.h"
#include "store/callrating.h"
#include "store/callstore.h"
#include "store/storesql.h"
#include "store/summaryupkeep.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kFailure = QStringLiteral("Não foi possível importar as chamadas");

} // namespace

ImportedCalls::ImportedCalls(CallStore &store, const QString &origin, QString station)
    : m_store(store), m_origin(origin), m_station(std::move(station))
{
    QSqlQuery done = runSql(
        m_store, QStringLiteral("SELECT Linhas, Mantem_Cod FROM Importacoes WHERE Origem = ?"),
        {origin}, kFailure);
    // The choice about Cods is made once and then read back: after a first batch of 500 the store
    // is no longer empty, yet a resumed import must go on keeping Cods.
    if (done.next()) {
        m_rowsDone = done.value(0).toLongLong();
        m_keepsCods = done.value(1).toInt() != 0;
    } else {
        m_keepsCods = CallList(m_store).countCalls() == 0;
    }
}

void ImportedCalls::store(const std::vector<CallRow> &calls, qint64 rowsReached)
{
    const bool postgres = m_store.isPostgres();
    const QString columns =
        m_keepsCods ? QStringLiteral("Cod, ") + insertedCallColumns() : insertedCallColumns();
    // SQLite tells the new row's Cod without the cost of returning a row.
    const QString insert =
        QStringLiteral("INSERT INTO Tbl_Simples (%1) %2 VALUES (%3)%4")
            .arg(columns,
                 m_keepsCods && postgres ? QStringLiteral("OVERRIDING SYSTEM VALUE") : QString(),
                 placeholders(columns.count(u',') + 1),
                 postgres ? QStringLiteral(" RETURNING Cod") : QString());
    // One pricer for the batch: each one made reads the tariffs again.
    CallRating rating(m_store);
    // Each list follows the order of `columns`, as values are bound by position; a kept Cod
    // therefore goes in front.
    std::vector<QVariantList> rows;
    rows.reserve(calls.size());
    for (const CallRow &call : calls) {
        rows.push_back(rating.callValues(call, m_station));
        if (m_keepsCods)
            rows.back().prepend(call.cod);
    }
    // A batch writes its calls into each index at as many places as there are extensions and
    // user codes: a page cache that holds those pages writes each once. Only for the batch, as
    // the rating does.
    const bool sqlite = !postgres;
    // A negative size is in KiB: 32 MiB here, about 2 MB when put back.
    if (sqlite)
        runSql(m_store, QStringLiteral("PRAGMA cache_size=-32768"), {}, kFailure);
    // Runs on an exception too. A plain exec() reports failure by its result, so nothing is thrown
    // during unwinding.
    const auto restoreCache = qScopeGuard([&] {
        if (sqlite)
            QSqlQuery(m_store.database()).exec(QStringLiteral("PRAGMA cache_size=-2000"));
    });
    m_store.inTransaction(kFailure, [&] {
        QSqlQuery query(m_store.database());
        query.setForwardOnly(true);
        if (!query.prepare(insert))
            m_store.fail(kFailure, query.lastError().text());
        QList<qint64> cods;
        cods.reserve(qsizetype(rows.size()));
        for (const QVariantList &values : rows) {
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(i, values[i]);
            if (!query.exec())
                m_store.fail(kFailure, query.lastError().text());
            if (postgres) {
                if (!query.next())
                    m_store.fail(kFailure, query.lastError().text());
                cods.append(query.value(0).toLongLong());
                // Releases the RETURNING result before the prepared statement runs again.
                query.finish();
            } else if (m_keepsCods) {
                cods.append(values.first().toLongLong());
            } else {
                const QVariant cod = query.lastInsertId();
                if (!cod.isValid())
                    m_store.fail(kFailure,
                                 QStringLiteral("o banco não disse o Cod da chamada importada"));
                cods.append(cod.toLongLong());
            }
        }
        addInsertedCalls(m_store, cods);
        // `rowsReached` is a position in the source table and replaces the old one: batches ending
        // at 500 and 1000 leave 1000. Mantem_Cod stays as first written.
        runKept(m_store,
                QStringLiteral("INSERT INTO Importacoes (Origem, Linhas, Mantem_Cod) VALUES "
                               "(?, ?, ?) ON CONFLICT (Origem) DO UPDATE SET Linhas = "
                               "excluded.Linhas"),
                {m_origin, rowsReached, int(m_keepsCods)}, kFailure);
        // Explicit Cods do not advance the sequence, so a later insert would draw one already
        // taken. With no calls MAX is NULL and setval does nothing.
        if (m_keepsCods && postgres) {
            // The identity column's counter goes on after the highest Cod.
            runSql(m_store,
                   QStringLiteral("SELECT setval(pg_get_serial_sequence('tbl_simples', "
                                  "'cod'), (SELECT MAX(Cod) FROM Tbl_Simples))"),
                   {}, kFailure);
        }
    });
    // Set only after the transaction, so an exception leaves the last committed position.
    m_rowsDone = rowsReached;
}
