#pragma once

#include <functional>
#include <QDate>
#include <QSqlDatabase>
#include <QString>

// Puts the calls table of PostgreSQL into its partitioned form (monthpartitions.h): a new store's
// at once; a store of the earlier form while capture goes on. Beside the table a partitioned twin
// is filled in short batches by Cod while a trigger repeats on it every change made to the calls
// already copied and every call stored since; once it is proven to hold the same rows it takes
// the table's place in one short transaction, with the table's indexes, triggers and key
// sequence. Each step commits on its own with what it reached, so that a run killed at any moment
// is finished by the next. Every failure throws Failure.
class PartitionConversion
{
public:
    struct Progress
    {
        bool inProgress = false;
        qint64 copiedUpTo = 0; // the calls up to this Cod are in the twin
        qint64 limit = 0;      // the last Cod before the trigger took over
    };

    // `firstBatch`: the Cods the first batch spans.
    explicit PartitionConversion(QSqlDatabase db, int firstBatch = 1000)
        : m_db(std::move(db)), m_batch(firstBatch)
    {
    }

    // In the transaction that creates a new store, its calls table still empty: this month's
    // partition and the next ones' made with it.
    void partitionEmptyTable(QDate today);

    Progress progress();
    // In the transaction that migrates the store to a newer version: a conversion left halfway
    // is given up, since its twin would lack what the migration adds to the table; --particionar
    // starts it again.
    void abandon();
    // The whole conversion, or what a killed run left of it; `report` hears of each step and,
    // now and then, of the batches. Refuses while another station converts.
    void run(QDate today, const std::function<void(const QString &)> &report);

    // The steps of run(), in their order.
    void prepare(QDate today);
    // One batch; false when every call up to the limit is copied.
    bool copyBatch();
    // The twin holds the same rows as the table: counted and added up by a hash of each row, on
    // one snapshot of both.
    void verify();
    void swap();

private:
    void createTwin(const QList<QDate> &months);
    void putTwinInPlace();
    QList<QDate> monthsWithCalls();
    bool twinExists();

    QSqlDatabase m_db;
    int m_batch; // Cods a batch spans, grown or cut to about 20 ms each
};
