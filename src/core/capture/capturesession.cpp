#include "capture/capturesession.h"

#include "capture/alarmcommand.h"
#include "capture/capturenotifier.h"
#include "common/failure.h"
#include "common/privatefiles.h"
#include "input/makelink.h"
#include "record/layoutfile.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

CaptureSession::CaptureSession(const AppSettings &settings, CaptureNotifier &notifier)
    : m_settings(settings), m_notifier(notifier), m_store(settings.store),
      m_journal(settings.journalDirectory()),
      m_pipeline(m_store, m_journal, notifier, settings.regional, settings.station,
                 loadLayoutOf(settings, m_layoutProblem)),
      m_link(makeLink(settings.input, m_pipeline.layout().recordEnd, &m_pipeline,
                      m_pipeline.layout().header)),
      m_alarm(settings.alarm, std::chrono::minutes(settings.alarm.silenceMinutes), notifier),
      m_backlog(m_store)
{
    lockCapture();
    m_pipeline.attach(*m_link);
    m_pipeline.setLowSpaceWarning(qint64(settings.minimumFreeMB) * 1024 * 1024);
    QObject::connect(&m_pipeline, &CapturePipeline::arrived, &m_alarm, &SilenceAlarm::dataArrived);
    QObject::connect(&link(), &CallLink::afterOpen, &m_alarm, &SilenceAlarm::start);
    QObject::connect(&link(), &CallLink::afterClose, &m_alarm, &SilenceAlarm::stop);
    if (captures()) {
        m_pipeline.queueWebhooks(settings.webhook.sendsCalls());
        m_warnings = std::make_unique<CallWarnings>(settings, m_store, notifier);
        CallWarnings *warnings = m_warnings.get();
        QObject::connect(&m_pipeline, &CapturePipeline::callsStored, warnings,
                         &CallWarnings::callsStored);
        QObject::connect(&m_pipeline, &CapturePipeline::storeFailing, warnings,
                         &CallWarnings::storeFailing);
        QObject::connect(&m_alarm, &SilenceAlarm::raisedWith, warnings, &CallWarnings::mailAlarm);
    }
    m_heartbeat = std::make_unique<StationHeartbeat>(m_settings, captures() ? &m_pipeline : nullptr,
                                                     captures() ? m_link.get() : nullptr, notifier);
    // Another station's silence was mailed from here: the operator hears of it as of any alarm.
    QObject::connect(m_heartbeat.get(), &StationHeartbeat::silenceTold, m_heartbeat.get(),
                     [this](const QString &message) {
                         m_notifier.notify(message);
                         runAlarmCommand(m_settings.alarm.command, message, m_notifier);
                         if (m_warnings)
                             m_warnings->queued();
                     });
}

RecordLayout CaptureSession::loadLayoutOf(const AppSettings &settings, QString &problem)
{
    try {
        return settings.input.recordLayout(settings.layoutDirectory);
    } catch (const Failure &error) {
        problem = error.message() +
                  QStringLiteral(" A captura não começa até que o leiaute seja corrigido.");
        return RecordLayout::classic();
    }
}

namespace {

// Whether the lock file is there naming no process, even after a pause long enough for one
// being written to name its own.
bool leftUnnamed(const QString &path)
{
    QLockFile file(path);
    qint64 pid = 0;
    QString host;
    QString application;
    const auto unnamed = [&] {
        return QFileInfo::exists(path) && !file.getLockInfo(&pid, &host, &application);
    };
    if (!unnamed())
        return false;
    QThread::msleep(CaptureSession::kUnnamedLockWaitMs);
    return unnamed();
}

} // namespace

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
    // A process killed between making a lock file and writing itself into it leaves the file
    // empty, and QLockFile never takes such a file over by itself: capture would never start
    // again. The same holds, for half a minute, for the file beside the lock that a process
    // taking over a stale lock holds meanwhile.
    const QString removal = path + QStringLiteral(".rmlock");
    const bool removalLeft = leftUnnamed(removal) && QFile::remove(removal);
    const bool lockLeft = leftUnnamed(path) && lock->removeStaleLockFile();
    if ((removalLeft || lockLeft) && lock->tryLock(0)) {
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
    if (!m_layoutProblem.isEmpty())
        m_notifier.notify(m_layoutProblem);
    if (!captures() || !m_layoutProblem.isEmpty()) {
        m_pipeline.startViewing();
        m_heartbeat->start();
        return;
    }
    m_pipeline.start();
    m_heartbeat->start();
    if (m_settings.store.pricing.classifies()) {
        if (m_pipeline.isStoring()) {
            CallRating::Batch unrated;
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
        openLink();
    } catch (const Failure &error) {
        m_notifier.notify(error.message());
    }
}

void CaptureSession::openLink()
{
    if (!m_layoutProblem.isEmpty())
        throw Failure(m_layoutProblem);
    link().open();
}

bool CaptureSession::stop()
{
    if (!captures())
        return true;
    // What the device has already received is stored before the port closes.
    if (link().connected()) {
        link().drain();
        link().close();
    }
    const bool complete =
        m_pipeline.finish({QDir::homePath(), QStringLiteral("/var/tmp"), QDir::tempPath()});
    m_heartbeat->stop();
    return complete;
}
