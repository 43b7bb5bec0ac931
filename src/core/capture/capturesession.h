#pragma once

#include "capture/capturepipeline.h"
#include "capture/ratingpass.h"
#include "capture/rawjournal.h"
#include "serial/comport.h"
#include "settings/appsettings.h"
#include "store/callstore.h"

#include <memory>
#include <QLockFile>

class CaptureNotifier;

// Everything capture needs, built from the settings: the store behind "Mev", the raw journal, the
// serial port and the pipeline between them. One process captures for a station at a time: a
// session that finds another one capturing only views the store.
class CaptureSession
{
public:
    CaptureSession(const AppSettings &settings, CaptureNotifier &notifier);

    // Stores what the journal holds beyond the stored position, then opens the port when the
    // settings ask for it; a viewing session only opens the store. Problems go to the notifier.
    void start();
    // Stores what the device received, closes the port and saves what could not reach the
    // journal elsewhere. Returns false when anything could not reach the journal.
    bool stop();

    bool captures() const { return m_captureLock != nullptr; }
    // Who captures instead of this session: "o processo N (nome) em HOST".
    const QString &captureHolder() const { return m_captureHolder; }

    CallStore &store() { return m_store; }
    ComPort &port() { return m_port; }
    CapturePipeline &pipeline() { return m_pipeline; }

private:
    void lockCapture();

    AppSettings m_settings;
    CaptureNotifier &m_notifier;
    CallStore m_store;
    RawJournal m_journal;
    CapturePipeline m_pipeline;
    ComPort m_port;
    RatingPass m_backlog;
    std::unique_ptr<QLockFile> m_captureLock;
    QString m_captureHolder;
};
