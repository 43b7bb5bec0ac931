/*
 * Turns successive readings of the store into per-station sums that only grow: readAndCount()
 * compares each reading with the last, and counted() copies the sums out under the same lock.
 */
#include "storecounters.h"

#include <algorithm>

StoreFigures StoreCounters::readAndCount(const std::function<StoreFigures()> &read)
{
    const std::lock_guard guard(m_lock);
    StoreFigures figures = read();
    if (!figures.read)
        return figures;
    std::map<QString, Counts> now;
    for (const StoreFigures::Station &station : figures.stations)
        now[station.estacao] = {station.calls, station.rejected};
    for (const auto &[estacao, counts] : now) {
        Counts &counted = m_counted[estacao];
        // The first good reading only sets the baseline: 500 calls held then count 0, and 510 next
        // time add 10.
        if (!m_started)
            continue;
        const auto last = m_last.find(estacao);
        const Counts before = last == m_last.end() ? Counts{} : last->second;
        counted.calls += std::max<qint64>(0, counts.calls - before.calls);
        counted.rejected += std::max<qint64>(0, counts.rejected - before.rejected);
    }
    m_last = std::move(now);
    m_started = true;
    return figures;
}

std::map<QString, StoreCounters::Counts> StoreCounters::counted() const
{
    const std::lock_guard guard(m_lock);
    return m_counted;
}
