#pragma once

#include "store/storefigures.h"

#include <functional>
#include <map>
#include <mutex>
#include <QString>

// The store says what it holds now, and a purge lowers that; a monitoring system's counter
// never falls but at a restart. These count, per station, the calls and rejected lines the
// store's counts gained from one read to the next since the portal started: a fall is not taken
// away, and a station first seen after the first read brings all it holds. In the interval of a
// purge, a station's new calls count only as far as they outnumber the calls it lost.
class StoreCounters
{
public:
    struct Counts
    {
        qint64 calls = 0;
        qint64 rejected = 0;
    };

    // Reads the figures with `read` and counts what they add; one read at a time, so that a slow
    // read never lands after a later one. What `read` throws goes through, nothing counted.
    StoreFigures readAndCount(const std::function<StoreFigures()> &read);
    // By station, in the order of their names: every station met since the portal started.
    std::map<QString, Counts> counted() const;

private:
    mutable std::mutex m_lock;
    bool m_started = false;
    std::map<QString, Counts> m_last; // as the store had them at the last read
    std::map<QString, Counts> m_counted;
};
