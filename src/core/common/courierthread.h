#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class Failure;

// The thread a courier sends on, so that a slow or absent server never holds capture back.
// `body` runs on it, making there what it needs (its own store connection), and asks nextPass()
// when to go on: at once at the start and when woken, else every `lookEvery`. The destructor
// stops it: stopping() turns true, even in the middle of a pass, and it waits for `body` to
// return. Made last among its courier's members, it goes first, before what `body` uses.
class CourierThread
{
public:
    CourierThread(std::chrono::seconds lookEvery, std::function<void(CourierThread &)> body);
    ~CourierThread();
    CourierThread(const CourierThread &) = delete;
    CourierThread &operator=(const CourierThread &) = delete;

    void wake();

    // On the thread: waits to be woken, for lookEvery or for the stop; false at the stop.
    bool nextPass();
    bool stopping() const;
    // Runs one pass. A Failure it throws goes to `failed`, told whether it is the first since a
    // pass worked: a server or a store that keeps failing is said once, not at every pass.
    void runPass(const std::function<void()> &pass,
                 const std::function<void(const Failure &, bool first)> &failed);

private:
    const std::chrono::seconds m_lookEvery;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_woken = true;    // at start, what is already due
    bool m_failing = false; // the thread's own
    std::thread m_thread;
};
