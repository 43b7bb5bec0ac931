#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <QHash>
#include <QString>

// How many requests each key (a token, an address) made in the last minute, held to a most:
// a sliding window, so that no burst at a minute's turn doubles it. Safe from every worker.
class RequestRate
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWindow{60};

    explicit RequestRate(int perMinute, qsizetype keysKept = 100'000)
        : m_perMinute(perMinute), m_keysKept(keysKept)
    {
    }

    struct Verdict
    {
        int waitSeconds = 0;       // 0: the request goes (and is counted)
        bool firstRefusal = false; // the first one refused since one went
    };
    // Counts a request of the key now, when there is room for it.
    Verdict take(const QString &key, Clock::time_point now = Clock::now())
    {
        return admit(key, now, true);
    }
    // Whether there is room, counting nothing: for failures, counted by failed().
    Verdict check(const QString &key, Clock::time_point now = Clock::now())
    {
        return admit(key, now, false);
    }
    void failed(const QString &key, Clock::time_point now = Clock::now())
    {
        const std::lock_guard guard(m_lock);
        windowOf(key, now).times.push_back(now);
    }

private:
    struct Window
    {
        std::deque<Clock::time_point> times;
        bool refusalSaid = false;
    };

    Window &windowOf(const QString &key, Clock::time_point now)
    {
        if (m_windows.size() >= m_keysKept && !m_windows.contains(key)) {
            // Keys seen once, an address guessing and gone, would otherwise grow without end.
            for (auto it = m_windows.begin(); it != m_windows.end();)
                it = it->times.empty() || it->times.back() + kWindow <= now ? m_windows.erase(it)
                                                                            : std::next(it);
        }
        Window &window = m_windows[key];
        while (!window.times.empty() && window.times.front() + kWindow <= now)
            window.times.pop_front();
        if (window.times.empty())
            window.refusalSaid = false;
        return window;
    }

    Verdict admit(const QString &key, Clock::time_point now, bool counted)
    {
        const std::lock_guard guard(m_lock);
        Window &window = windowOf(key, now);
        if (qsizetype(window.times.size()) < m_perMinute) {
            if (counted) {
                window.times.push_back(now);
                window.refusalSaid = false;
            }
            return {};
        }
        const auto left = window.times.front() + kWindow - now;
        const int wait = int(std::chrono::ceil<std::chrono::seconds>(left).count());
        const bool first = !window.refusalSaid;
        window.refusalSaid = true;
        return {std::max(1, wait), first};
    }

    const int m_perMinute;
    const qsizetype m_keysKept;
    std::mutex m_lock;
    QHash<QString, Window> m_windows;
};
