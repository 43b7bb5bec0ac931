#pragma once

#include "capture/capturesession.h"
#include "capture/streamnotifier.h"
#include "common/stopsignals.h"
#include "store/monthpartitionupkeep.h"

#include <QObject>
#include <QTimer>

// Capture without any window: what the operator would read goes to standard error with the time,
// the port is opened again by itself when its device disappears and comes back, and SIGTERM or
// SIGINT stop it after everything received has been stored.
class CaptureService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReopenMs = 2000;

    // The stop signals were blocked before any thread started: the mail courier's among them.
    CaptureService(const AppSettings &settings, const BlockedStopSignals &stopSignals,
                   QObject *parent = nullptr);

    // Starts capturing; returns false, having said why, when another process captures for this
    // station. The event loop ends with 0, or 1 when received bytes could not reach the journal.
    bool start();
    // Whether start() refused because of the settings (the record layout) rather than another
    // process.
    bool refusedSettings() const { return !m_session.layoutProblem().isEmpty(); }

private:
    void tryOpen();
    void stop();

    StreamNotifier m_notifier{stderr};
    CaptureSession m_session;
    QTimer m_reopen;
    MonthPartitionUpkeep m_partitions;
    bool m_portMissingReported = false;
    StopSignals m_stopSignals;
};
