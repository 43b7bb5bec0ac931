#include "store/monthpartitions.h"

#include "common/failure.h"
#include "store/partitionsql.h"
#include "store/sqldialect.h"
#include "store/summaryupkeep.h"

namespace {

const QString kFailure = QStringLiteral("Não foi possível criar a partição do mês");
// The key of the advisory lock held while a month's partition is made: two stations making the
// same month one after the other.
constexpr qint64 kMonthLock = 0x42696c6850; // "BilhP"
// A few seconds of capture's commits to find a moment between: the program that makes the
// months ahead waits no longer, and tries again the next day.
constexpr int kAttempts = 40;

QDate firstOf(QDate day)
{
    return QDate(day.year(), day.month(), 1);
}

QString dateLiteral(QDate day)
{
    // A statement that makes a table takes no bound values; the text is a date's, made here.
    return u'\'' + day.toString(Qt::ISODate) + u'\'';
}

} // namespace

MonthPartitions::MonthPartitions(QSqlDatabase db) : m_db(std::move(db)) {}

QString MonthPartitions::partitionName(QDate month)
{
    return QStringLiteral("tbl_simples_%1").arg(month.toString(QStringLiteral("yyyy_MM")));
}

QString MonthPartitions::createStatement(QDate month, const QString &table)
{
    const QDate first = firstOf(month);
    return QStringLiteral("CREATE TABLE %1 PARTITION OF %2 FOR VALUES FROM (%3) TO (%4)")
        .arg(partitionName(first), table, dateLiteral(first), dateLiteral(first.addMonths(1)));
}

bool MonthPartitions::isPartitioned()
{
    if (m_db.driverName() != QLatin1String("QPSQL"))
        return false;
    try {
        return execOn(m_db,
                      QStringLiteral("SELECT 1 FROM pg_partitioned_table p JOIN pg_class c ON "
                                     "c.oid = p.partrelid WHERE c.relname = 'tbl_simples' AND "
                                     "pg_table_is_visible(c.oid)"),
                      {}, kFailure)
            .next();
    } catch (const LockNotHad &) {
        return false;
    }
}

QList<QDate> MonthPartitions::months()
{
    QSqlQuery query = execOn(
        m_db,
        QStringLiteral("SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
                       "WHERE i.inhparent = 'tbl_simples'::regclass ORDER BY c.relname"),
        {}, kFailure);
    QList<QDate> months;
    while (query.next()) {
        const QDate month =
            QDate::fromString(query.value(0).toString().mid(12) + QStringLiteral("_01"),
                              QStringLiteral("yyyy_MM_dd"));
        if (month.isValid())
            months << month;
    }
    return months;
}

QString MonthPartitions::ensureMonths(QDate firstMonth, QDate lastMonth)
{
    if (!isPartitioned())
        return QStringLiteral("A tabela de chamadas não está particionada por mês");
    try {
        const QList<QDate> made = months();
        for (QDate month = firstOf(firstMonth); month <= lastMonth; month = month.addMonths(1)) {
            if (made.contains(month))
                continue;
            inLockingTransaction(m_db, kFailure + u' ' + month.toString(QStringLiteral("MM/yyyy")),
                                 kAttempts, [&] { makeMonth(month); });
        }
    } catch (const Failure &error) {
        return error.message();
    }
    return {};
}

void MonthPartitions::makeMonth(QDate month)
{
    const auto run = [this](const QString &sql, const QVariantList &values = {}) {
        return execOn(m_db, sql, values, kFailure);
    };
    run(QString(kLockWait));
    run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMonthLock));
    // The table first: making a partition takes it whole, and capture would otherwise wait behind
    // a step that itself waits.
    run(QStringLiteral("LOCK TABLE Tbl_Simples IN ACCESS EXCLUSIVE MODE"));
    if (months().contains(month))
        return;
    const QVariantList period = {month, month.addMonths(1)};
    // PostgreSQL refuses a partition whose calls sit in the default one: they are taken out,
    // which their triggers take from the summaries, and put back into their month, which the
    // summaries then add again.
    run(QStringLiteral("CREATE TEMPORARY TABLE Chamadas_Do_Mes (LIKE Tbl_Simples) ON COMMIT DROP"));
    const int moved = run(QStringLiteral("WITH saidas AS (DELETE FROM Tbl_Simples WHERE Data_Final "
                                         ">= ? AND Data_Final < ? RETURNING *) INSERT INTO "
                                         "Chamadas_Do_Mes SELECT * FROM saidas"),
                          period)
                          .numRowsAffected();
    run(createStatement(month, QStringLiteral("Tbl_Simples")));
    if (moved > 0) {
        run(QStringLiteral("INSERT INTO Tbl_Simples OVERRIDING SYSTEM VALUE SELECT * FROM "
                           "Chamadas_Do_Mes"));
        for (const QString &statement : summaryAdditions(
                 SqlDialect(true), QStringLiteral("c.Cod IN (SELECT Cod FROM Chamadas_Do_Mes)")))
            run(statement);
        run(QStringLiteral("UPDATE Contagem_Chamadas SET Linhas = Linhas + ?"), {moved});
    }
}
