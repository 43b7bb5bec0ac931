#pragma once

#include "capture/capturepipeline.h"
#include "capture/rawjournal.h"
#include "serial/comport.h"
#include "settings/appsettings.h"
#include "store/callstore.h"

class CaptureNotifier;

// Everything capture needs, built from the settings: the store behind "Mev", the raw journal, the
// serial port and the pipeline between them.
class CaptureSession
{
public:
    CaptureSession(const AppSettings &settings, CaptureNotifier &notifier);

    // Stores what the journal holds beyond the stored position, then opens the port when the
    // settings ask for it. Problems go to the notifier.
    void start();

    CallStore &store() { return m_store; }
    ComPort &port() { return m_port; }
    CapturePipeline &pipeline() { return m_pipeline; }

private:
    AppSettings m_settings;
    CaptureNotifier &m_notifier;
    CallStore m_store;
    RawJournal m_journal;
    CapturePipeline m_pipeline;
    ComPort m_port;
};
