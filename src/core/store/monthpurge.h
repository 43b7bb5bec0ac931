#pragma once

#include <QDate>
#include <vector>

class CallStore;

// A purge's whole months leave a PostgreSQL store of partitioned calls (monthpartitions.h) by
// their partitions, detached and dropped: a month of millions of calls in seconds, where deleting
// them one by one takes many minutes. Only after their archive is proven, and only a month whose
// every call is in it: a month that holds one more call (stored after the archive was written)
// is left to the deletion by rows. Its summaries and its count go with it. Nothing on SQLite or
// on a table of the earlier form. Every failure throws Failure.
class MonthPurge
{
public:
    explicit MonthPurge(CallStore &store) : m_store(store) {}

    bool applies();
    // Drops the partitions of the months that end by `before` whose calls all have their Cods
    // among `archived` (in ascending order); returns how many calls went.
    qint64 dropArchivedMonths(QDate before, const std::vector<qint64> &archived);
    // Those of `archived` (ascending) still in the store, for the deletion by rows.
    std::vector<qint64> stillStored(QDate before, const std::vector<qint64> &archived);

private:
    // One month in its own transaction; false when a call of it is not in the archive.
    bool dropMonth(QDate month, const std::vector<qint64> &archived, qint64 &dropped);

    CallStore &m_store;
};
