#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// On PostgreSQL the calls table (Tbl_Simples) is partitioned by the month of the call's day
// (Data_Final), the column every period is asked by: a month leaves the store by dropping its
// partition, and a period's question reads only its months. A call of a month that has no
// partition is kept in the default one (Tbl_Simples_Padrao) and moves into its month's partition
// when that is made. SQLite keeps one table: nothing here applies to it.
class MonthPartitions
{
public:
    static constexpr QLatin1StringView kDefaultPartition{"tbl_simples_padrao"};
    // The months made ahead of the current one, at start and every day, by whoever keeps the
    // store (the capture service, the portal).
    static constexpr int kMonthsAhead = 2;

    explicit MonthPartitions(QSqlDatabase db);

    bool isPartitioned();
    // Makes the partition of every month from firstMonth's to lastMonth's that has none, moving
    // into it the calls of that month kept in the default partition. Each month in a transaction
    // of its own that waits for the table's lock only briefly, so that capture's commits are not
    // held behind it; another station making the same month meanwhile is waited for. Returns
    // what failed, in Portuguese, or an empty text.
    QString ensureMonths(QDate firstMonth, QDate lastMonth);
    // The first days of the months that have a partition, in order.
    QList<QDate> months();

    // The name of a month's partition: tbl_simples_2026_01.
    static QString partitionName(QDate month);
    // The statement that makes a month's partition of `table`.
    static QString createStatement(QDate month, const QString &table);
    // PostgreSQL's code of an error that a wait for a lock ran out (lock_timeout).
    static constexpr QLatin1StringView kLockTimeout{"55P03"};
    // How long a step that needs the whole table waits for it at a time: capture's transactions
    // are short, and one that comes meanwhile waits behind this one.
    static constexpr QLatin1StringView kLockWait{"SET LOCAL lock_timeout = '40ms'"};

private:
    // One month, in the transaction in progress; throws LockNotHad when the table's lock was not
    // had in time.
    void makeMonth(QDate month);

    QSqlDatabase m_db;
};
