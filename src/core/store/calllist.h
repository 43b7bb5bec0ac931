#pragma once

#include "call/callrow.h"

#include <optional>
#include <QByteArray>
#include <QList>

class CallStore;

// The calls in Cod order, as the main window lists them, and the one it deletes.
class CallList
{
public:
    explicit CallList(CallStore &store) : m_store(store) {}

    qint64 countCalls();
    // The newest call's Cod and how many there are: changes whenever calls come or go.
    QByteArray contentsMark();
    // Up to `limit` calls with Cod above `afterCod`, in Cod order.
    QList<CallRow> callsAfter(qint64 afterCod, int limit);

    // A window of the calls in Cod order, reached from a boundary: skip `offset` calls going
    // forward from above `boundary` (or from the first call), or backward from below it (or
    // from the last call). Either way the result is in ascending Cod order.
    enum class Direction { Forward, Backward };
    QList<CallRow> fetchCalls(Direction direction, std::optional<qint64> boundary, qint64 offset,
                              int limit);
    // How many calls have a Cod below this one: its row in the list.
    qint64 countCallsBefore(qint64 cod);
    void deleteCall(qint64 cod);

private:
    CallStore &m_store;
};
