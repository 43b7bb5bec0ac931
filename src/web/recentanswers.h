#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <QByteArray>

// Answers to the same question kept for a while and shared: many people open the same month at
// once, and the panel's aggregates or a filter's totals are worked out once for all of them. A
// question asked while its answer is being worked out waits for that answer rather than working
// it out again. A failure is not kept: the next one to ask tries again.
template <typename Answer> class RecentAnswers
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RecentAnswers(Clock::duration lifetime, std::size_t most = 256)
        : m_lifetime(lifetime), m_most(most)
    {
    }

    // The answer to the question `key` names, from `work` unless one is recent enough.
    Answer get(const QByteArray &key, const std::function<Answer()> &work)
    {
        std::promise<Answer> promise;
        std::shared_future<Answer> answer;
        bool mine = false;
        {
            const std::lock_guard lock(m_lock);
            const Clock::time_point now = Clock::now();
            std::erase_if(m_answers, [&](const auto &kept) { return kept.second.expires <= now; });
            if (const auto kept = m_answers.find(key); kept != m_answers.end()) {
                answer = kept->second.answer;
            } else {
                if (m_answers.size() >= m_most) {
                    m_answers.erase(std::ranges::min_element(
                        m_answers, {}, [](const auto &kept) { return kept.second.expires; }));
                }
                answer = promise.get_future().share();
                m_answers.emplace(key, Kept{answer, now + m_lifetime});
                mine = true;
            }
        }
        if (mine) {
            try {
                promise.set_value(work());
            } catch (...) {
                promise.set_exception(std::current_exception());
                const std::lock_guard lock(m_lock);
                m_answers.erase(key);
            }
        }
        return answer.get(); // waits while another asker works it out; rethrows its failure
    }

    // Whether an answer to the question is kept, or being worked out; never waits.
    bool holds(const QByteArray &key)
    {
        const std::lock_guard lock(m_lock);
        const auto kept = m_answers.find(key);
        return kept != m_answers.end() && kept->second.expires > Clock::now();
    }

private:
    struct Kept
    {
        std::shared_future<Answer> answer;
        Clock::time_point expires;
    };

    const Clock::duration m_lifetime;
    const std::size_t m_most;
    std::mutex m_lock;
    std::map<QByteArray, Kept> m_answers;
};
