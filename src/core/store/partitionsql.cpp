/*
 * Runs SQL on a bare connection and splits its errors in two: a lock wait that ran out becomes
 * LockNotHad, anything else a Failure with the database's text. The transaction loop catches the
 * first, rolls back and runs the whole work again, so the work must bear being run from its start.
 */
#include "store/partitionsql.h"

#include "common/failure.h"
#include "store/monthpartitions.h"

#include <QSqlError>
#include <QThread>

QSqlQuery execOn(QSqlDatabase db, const QString &sql, const QVariantList &values,
                 const QString &what)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Without values the text skips prepare(), so a question mark in it is not taken for a
    // placeholder.
    if (!values.isEmpty())
        query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (values.isEmpty() ? query.exec(sql) : query.exec())
        return query;
    if (query.lastError().nativeErrorCode() == MonthPartitions::kLockTimeout)
        throw LockNotHad{};
    throw Failure(
        QStringLiteral("%1 (banco de dados Mev): %2").arg(what, query.lastError().text()));
}

void inLockingTransaction(QSqlDatabase db, const QString &what, int attempts,
                          const std::function<void()> &work)
{
    for (int attempt = 1;; ++attempt) {
        if (!db.transaction())
            throw Failure(
                QStringLiteral("%1 (banco de dados Mev): %2").arg(what, db.lastError().text()));
        try {
            work();
            if (db.commit())
                return;
            // Read before rollback(), which may replace the last error.
            const QString error = db.lastError().text();
            db.rollback();
            throw Failure(QStringLiteral("%1 (banco de dados Mev): %2").arg(what, error));
        } catch (const LockNotHad &) {
            db.rollback();
        } catch (...) {
            db.rollback();
            throw;
        }
        // The last attempt fails without a pause; earlier ones wait 60 ms after the first, then 10
        // ms more each time, up to 250 ms.
        if (attempt >= attempts) {
            throw Failure(QStringLiteral("%1: a tabela de chamadas ficou ocupada; tente de novo "
                                         "mais tarde")
                              .arg(what));
        }
        // Whoever held the table finishes and whoever waited behind this step gets in.
        QThread::msleep(50 + 10 * std::min(attempt, 20));
    }
}
