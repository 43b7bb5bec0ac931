#include "capture/capturesession.h"

#include "capture/capturenotifier.h"
#include "common/failure.h"

#include <QDir>

CaptureSession::CaptureSession(const AppSettings &settings, CaptureNotifier &notifier)
    : m_settings(settings), m_notifier(notifier), m_store(settings.store),
      m_journal(settings.journalDirectory()),
      m_pipeline(m_store, m_journal, notifier, settings.regional, settings.station)
{
    m_pipeline.attach(m_port);
    m_port.applySettings(settings.port);
}

void CaptureSession::start()
{
    for (const QString &problem : m_settings.problems)
        m_notifier.notify(problem);
    m_pipeline.start();
    if (!m_settings.openAtStart)
        return;
    try {
        m_port.open();
    } catch (const Failure &error) {
        m_notifier.notify(error.message());
    }
}
