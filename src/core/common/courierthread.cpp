/*
 * Runs a courier's body on its own thread, where it paces itself with nextPass() and works inside
 * runPass(). Other threads reach it through two flags, set under the lock before the condition
 * variable is signalled.
 */
#include "common/courierthread.h"

#include "common/failure.h"

CourierThread::CourierThread(std::chrono::seconds lookEvery,
                             std::function<void(CourierThread &)> body)
    : m_lookEvery(lookEvery), m_thread([this, body = std::move(body)] { body(*this); })
{
}

CourierThread::~CourierThread()
{
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_one();
    m_thread.join();
}

void CourierThread::wake()
{
    {
        const std::lock_guard lock(m_lock);
        m_woken = true;
    }
    m_changed.notify_one();
}

bool CourierThread::nextPass()
{
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, m_lookEvery, [this] { return m_stopping || m_woken; });
    if (m_stopping)
        return false;
    // Cleared before the pass, so a wake() during it makes the next call return at once; several
    // merge into one.
    m_woken = false;
    return true;
}

bool CourierThread::stopping() const
{
    const std::lock_guard lock(m_lock);
    return m_stopping;
}

void CourierThread::runPass(const std::function<void()> &pass,
                            const std::function<void(const Failure &, bool first)> &failed)
{
    try {
        pass();
        m_failing = false;
    } catch (const Failure &error) {
        // The exchange returns the old value, so `first` is true only after a pass that worked or
        // at the start.
        failed(error, !std::exchange(m_failing, true));
    }
}
