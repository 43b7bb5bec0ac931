/*
 * Runs a detached thread that wakes for a new beat, for the period's end or for a stop, and does
 * one pass over the store unless stopping. The monitor and the thread meet in Shared, which both
 * hold, so either may outlive the other. `waiting` carries the newest beat in and `report` carries
 * a pass's result out. Where both mutexes are held, `reporting` is taken before `lock`.
 */
#include "capture/stationmonitor.h"

#include "common/failure.h"
#include "store/callstore.h"

#include <atomic>
#include <QScopeGuard>
#include <thread>

namespace {

QString uniqueConnectionName()
{
    // A thread left behind may still hold its connection when another monitor starts, so no name
    // is used twice.
    static std::atomic<int> next = 0;
    return QStringLiteral("Estacoes%1").arg(++next);
}

} // namespace

struct StationMonitor::Shared
{
    Shared(const AppSettings &settings, std::chrono::milliseconds every,
           std::function<void(const Pass &)> report)
        : settings(settings), every(every), report(std::move(report)),
          silence(this->settings, StationSilence::silenceOf(settings.alarm), settings.station)
    {
    }

    // A copy, declared ahead of `silence`, which keeps a reference to it.
    const AppSettings settings;
    const std::chrono::milliseconds every;
    const std::function<void(const Pass &)> report;
    StationSilence silence;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    bool ended = false;
    std::optional<StationBeat> waiting;
    std::mutex reporting; // held while `report` runs
};

StationMonitor::StationMonitor(const AppSettings &settings, std::chrono::milliseconds every,
                               std::function<void(const Pass &)> report)
    : m_shared(std::make_shared<Shared>(settings, every, std::move(report)))
{
    std::thread([shared = m_shared] { run(shared); }).detach();
}

StationMonitor::~StationMonitor()
{
    {
        const std::lock_guard lock(m_shared->lock);
        m_shared->stopping = true;
    }
    m_shared->changed.notify_all();
    // After this no report reaches whoever made the monitor.
    {
        // With `stopping` set, this waits out a report under way; a later one sees the flag and is
        // dropped. `report` must therefore not destroy the monitor, as it would wait for itself.
        const std::lock_guard reporting(m_shared->reporting);
    }
    std::unique_lock lock(m_shared->lock);
    m_shared->changed.wait_for(lock, kStopWait, [this] { return m_shared->ended; });
}

void StationMonitor::beat(const StationBeat &beat)
{
    {
        const std::lock_guard lock(m_shared->lock);
        m_shared->waiting = beat;
    }
    m_shared->changed.notify_all();
}

void StationMonitor::run(const std::shared_ptr<Shared> &shared)
{
    {
        // Lives in the inner scope so that it is gone before `ended` is set; the guard below, made
        // after it, runs while it still exists.
        CallStore store(shared->settings.store, uniqueConnectionName(), CallStore::Missing::Refuse);
        const auto lastBeat = qScopeGuard([&] {
            std::optional<StationBeat> last;
            {
                const std::lock_guard lock(shared->lock);
                last.swap(shared->waiting);
            }
            // A Failure leaving the guard's destructor would end the process.
            try {
                if (last)
                    StationBeats(store).beat(*last);
            } catch (const Failure &) {
                // The silence it leaves is told, as a stop that could not say so.
            }
        });
        bool failing = false;
        // Already due, so the first pass does not wait, with or without a beat.
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            std::optional<StationBeat> beat;
            {
                std::unique_lock lock(shared->lock);
                shared->changed.wait_until(lock, next,
                                           [&] { return shared->stopping || shared->waiting; });
                // Looked at before the beat is taken, so that one waiting at the stop is left to
                // the guard.
                if (shared->stopping)
                    break;
                beat.swap(shared->waiting);
            }
            next = std::chrono::steady_clock::now() + shared->every;
            Pass done;
            try {
                done = pass(*shared, store, std::move(beat));
                failing = false;
            } catch (const Failure &error) {
                store.close();
                if (!failing)
                    done.failure = error.message();
                failing = true;
            }
            const std::lock_guard reporting(shared->reporting);
            {
                const std::lock_guard lock(shared->lock);
                if (shared->stopping)
                    break;
            }
            shared->report(done);
        }
    }
    {
        const std::lock_guard lock(shared->lock);
        shared->ended = true;
    }
    shared->changed.notify_all();
}

StationMonitor::Pass StationMonitor::pass(Shared &shared, CallStore &store,
                                          std::optional<StationBeat> beat)
{
    StationBeats beats(store);
    if (beat) {
        // Counted for the beat's own day: a beat of 23:59:59 written after midnight still counts
        // the day it belongs to.
        beat->chamadasHoje = beats.callsOn(beat->estacao, beat->batida.date());
        beats.beat(*beat);
    }
    Pass done;
    done.stations = beats.list();
    done.told = shared.silence.watch(store, done.stations, QDateTime::currentDateTime());
    // Telling a silence marks the station's row, so the rows are read again.
    if (!done.told.isEmpty())
        done.stations = beats.list();
    return done;
}
