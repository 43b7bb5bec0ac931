#pragma once

#include "call/callrow.h"

#include <QString>
#include <vector>

class CallStore;

// Calls brought from a table of an older installation, stored in batches. The store remembers
// how many rows of that table (its origin) are in, so that an import that stopped goes on
// where it was and a second import of the same table adds nothing. Into an empty store the
// calls keep their Cod and the store's counter goes on after the highest; otherwise they get
// new ones, in order.
class ImportedCalls
{
public:
    ImportedCalls(CallStore &store, const QString &origin, QString station);

    qint64 rowsDone() const { return m_rowsDone; }
    bool keepsCods() const { return m_keepsCods; }
    // Stores the calls of the table's rows up to `rowsReached`, all or nothing.
    void store(const std::vector<CallRow> &calls, qint64 rowsReached);

private:
    CallStore &m_store;
    QString m_origin;
    QString m_station;
    qint64 m_rowsDone = 0;
    bool m_keepsCods = false;
};
