#pragma once

#include "storecounters.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <vector>

// The portal's requests counted as they are answered, by page, with how long each took, and the
// store's failures met on the way; written with the store's figures in the text format a
// monitoring system scrapes (version 0.0.4). The pages are known from the start, so counting is
// a few atomic additions, without a lock. What the store holds is written as gauges, what it
// gained since the portal started as counters.
class PortalMetrics
{
public:
    // Upper bounds of the histogram's buckets, in seconds; +Inf follows.
    static constexpr std::array kBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                         0.5,   1.0,  2.5,   5.0,  10.0};
    static constexpr QByteArray::value_type kContentType[] = "text/plain; version=0.0.4; "
                                                             "charset=utf-8";

    // `pages`: the paths counted under their own name; any other is counted as "outra".
    explicit PortalMetrics(const QStringList &pages);

    void countRequest(const QString &path, std::chrono::nanoseconds took);
    void countStoreError() { m_storeErrors.fetch_add(1, std::memory_order_relaxed); }

    // The store's figures, as `read` gives them, counted into the counters.
    StoreFigures readStore(const std::function<StoreFigures()> &read)
    {
        return m_storeCounters.readAndCount(read);
    }

    QByteArray text(const StoreFigures &figures, const QDateTime &now) const;

    // A label's value as the format writes it: backslash, double quote and line feed escaped.
    static QByteArray labelValue(const QString &value);

private:
    struct Page
    {
        QString name;
        std::array<std::atomic<quint64>, kBuckets.size()> buckets{}; // not cumulative
        std::atomic<quint64> count{0};
        std::atomic<quint64> nanoseconds{0};
    };

    std::vector<std::unique_ptr<Page>> m_pages; // the last is "outra"
    QHash<QString, Page *> m_byPath;            // not changed after construction
    std::atomic<quint64> m_storeErrors{0};
    StoreCounters m_storeCounters;
};
