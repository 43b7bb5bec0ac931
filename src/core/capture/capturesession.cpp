#include "capture/capturesession.h"

#include "capture/capturenotifier.h"
#include "common/failure.h"
#include "common/privatefiles.h"

#include <QDir>

CaptureSession::CaptureSession(const AppSettings &settings, CaptureNotifier &notifier)
    : m_settings(settings), m_notifier(notifier), m_store(settings.store),
      m_journal(settings.journalDirectory()),
      m_pipeline(m_store, m_journal, notifier, settings.regional, settings.station),
      m_backlog(m_store)
{
    lockCapture();
    m_pipeline.attach(m_port);
    m_pipeline.setLowSpaceWarning(qint64(settings.minimumFreeMB) * 1024 * 1024);
    m_port.applySettings(settings.port);
}

// Two processes capturing for one station would both store what the shared journal holds.
void CaptureSession::lockCapture()
{
    try {
        makePrivateFolder(m_settings.dataDirectory);
    } catch (const Failure &) {
        // The journal will say why nothing can be written there.
    }
    const QString path = QDir(m_settings.dataDirectory)
                             .filePath(QStringLiteral("captura-%1.lock").arg(m_settings.station));
    auto lock = std::make_unique<QLockFile>(path);
    // A lock left by a process that died is taken over at once.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0) || lock->error() != QLockFile::LockFailedError) {
        m_captureLock = std::move(lock);
        return;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    m_captureHolder =
        lock->getLockInfo(&pid, &host, &application)
            ? QStringLiteral("o processo %1 (%2) em %3").arg(pid).arg(application, host)
            : QStringLiteral("outro processo (trava %1)").arg(path);
}

void CaptureSession::start()
{
    for (const QString &problem : m_settings.problems)
        m_notifier.notify(problem);
    if (!captures()) {
        m_pipeline.startViewing();
        return;
    }
    m_pipeline.start();
    if (m_settings.store.pricing.classifies()) {
        if (m_pipeline.isStoring()) {
            CallStore::RatingBatch unrated;
            unrated.onlyUnrated = true;
            m_backlog.start(unrated);
        }
    } else {
        m_notifier.notify(QStringLiteral("Sem o código de área do local ([Tariff] areaCode) no "
                                         "arquivo de configuração, as chamadas são gravadas sem "
                                         "classe e sem custo."));
    }
    if (!m_settings.openAtStart)
        return;
    try {
        m_port.open();
    } catch (const Failure &error) {
        m_notifier.notify(error.message());
    }
}

bool CaptureSession::stop()
{
    if (!captures())
        return true;
    // What the device has already received is stored before the port closes.
    if (m_port.connected()) {
        m_port.drain();
        m_port.close();
    }
    return m_pipeline.finish({QDir::homePath(), QStringLiteral("/var/tmp"), QDir::tempPath()});
}
