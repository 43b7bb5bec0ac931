#pragma once

#include "capture/stationsilence.h"
#include "settings/appsettings.h"
#include "store/stationbeats.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CallStore;

// The heartbeats' own thread, with its own store connection, so that a slow or unreachable
// store never holds capture back: every pass writes the newest beat handed to it (with today's
// calls counted here), tells of the stations fallen silent and reads every station's row for
// whoever shows them. A watcher without beats of its own (the portal) passes every `every`.
class StationMonitor
{
public:
    struct Pass
    {
        QList<StationState> stations; // empty when the store failed
        QStringList told;             // the silences told in this pass
        QString failure;              // the store's, said once until it works again
    };

    static constexpr std::chrono::seconds kStopWait{2};

    // `report` is called on the monitor's thread after every pass.
    StationMonitor(const AppSettings &settings, std::chrono::milliseconds every,
                   std::function<void(const Pass &)> report);
    // Returns once the pass under way ends, or after kStopWait when it waits for the store: the
    // thread is then left to end by itself, reporting nothing more.
    ~StationMonitor();
    StationMonitor(const StationMonitor &) = delete;
    StationMonitor &operator=(const StationMonitor &) = delete;

    // Written at the next pass, at once; a newer one replaces one still waiting. One still
    // waiting when the monitor stops is written before the thread ends: the beat of a stop.
    void beat(const StationBeat &beat);

private:
    // What the thread shares with the monitor: the thread keeps it when the monitor, stopping,
    // leaves it behind waiting for the store.
    struct Shared;
    static void run(const std::shared_ptr<Shared> &shared);
    static Pass pass(Shared &shared, CallStore &store, std::optional<StationBeat> beat);

    std::shared_ptr<Shared> m_shared;
};
