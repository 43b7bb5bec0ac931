#pragma once

#include "capture/callwarnings.h"
#include "capture/capturepipeline.h"
#include "capture/ratingpass.h"
#include "capture/rawjournal.h"
#include "capture/silencealarm.h"
#include "capture/stationheartbeat.h"
#include "input/calllink.h"
#include "record/recordlayout.h"
#include "settings/appsettings.h"
#include "store/callstore.h"

#include <memory>
#include <QLockFile>

class CaptureNotifier;

// Everything capture needs, built from the settings: the store behind "Mev", the raw journal, the
// link to the exchange (the serial port, TCP or a folder of files), the record layout and the
// pipeline between them, the silence alarm and the station's heartbeat. One process captures for a
// station at a time: a session that finds another one capturing only views the store, and so does
// one whose layout cannot be read.
class CaptureSession
{
public:
    // How long a lock file without its process's name is given to get one.
    static constexpr unsigned long kUnnamedLockWaitMs = 200;

    CaptureSession(const AppSettings &settings, CaptureNotifier &notifier);

    // Stores what the journal holds beyond the stored position, then opens the port when the
    // settings ask for it; a viewing session only opens the store. Problems go to the notifier.
    void start();
    // Stores what the device received, closes the port and saves what could not reach the
    // journal elsewhere. Returns false when anything could not reach the journal.
    bool stop();

    bool captures() const { return m_captureLock != nullptr; }
    // Opens the link to the exchange; refused while the record layout cannot be read. Throws
    // Failure.
    void openLink();
    // Why capture cannot start with the settings' record layout, if it cannot.
    const QString &layoutProblem() const { return m_layoutProblem; }
    // Who captures instead of this session: "o processo N (nome) em HOST".
    const QString &captureHolder() const { return m_captureHolder; }

    const AppSettings &settings() const { return m_settings; }
    CallStore &store() { return m_store; }
    // The port, the network input or the folder, as the settings choose.
    CallLink &link() { return *m_link; }
    SilenceAlarm &alarm() { return m_alarm; }
    // The budget and fraud warnings; only while this session captures.
    CallWarnings *warnings() { return m_warnings.get(); }
    CapturePipeline &pipeline() { return m_pipeline; }
    // This station's heartbeat and every station's rows; once start() has run.
    StationHeartbeat &heartbeat() { return *m_heartbeat; }

private:
    void lockCapture();
    static RecordLayout loadLayoutOf(const AppSettings &settings, QString &problem);

    AppSettings m_settings;
    CaptureNotifier &m_notifier;
    QString m_layoutProblem;
    CallStore m_store;
    RawJournal m_journal;
    CapturePipeline m_pipeline;
    std::unique_ptr<CallLink> m_link;
    SilenceAlarm m_alarm;
    RatingPass m_backlog;
    std::unique_ptr<QLockFile> m_captureLock;
    std::unique_ptr<CallWarnings> m_warnings;
    std::unique_ptr<StationHeartbeat> m_heartbeat;
    QString m_captureHolder;
};
