#include "capture/captureservice.h"

#include "common/failure.h"
#include "common/systemerror.h"

#include <cerrno>
#include <csignal>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <sys/signalfd.h>
#include <unistd.h>

CaptureService::CaptureService(const AppSettings &settings, QObject *parent)
    : QObject(parent), m_session(settings, m_notifier)
{
    m_reopen.setInterval(kReopenMs);
    m_reopen.setSingleShot(true);
    connect(&m_reopen, &QTimer::timeout, this, &CaptureService::tryOpen);
    connect(&m_session.link(), &CallLink::portLost, this, [this] { m_reopen.start(); });
}

CaptureService::~CaptureService()
{
    if (m_signals >= 0)
        ::close(m_signals);
}

bool CaptureService::start()
{
    if (!m_session.layoutProblem().isEmpty()) {
        m_notifier.notify(m_session.layoutProblem());
        return false;
    }
    if (!m_session.captures()) {
        m_notifier.notify(QStringLiteral("A captura desta estação já está com %1; este processo "
                                         "não vai capturar.")
                              .arg(m_session.captureHolder()));
        return false;
    }
    // The stop signals arrive as reads on a descriptor, in the event loop like everything else.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (::sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0 ||
        (m_signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK)) < 0) {
        m_notifier.notify(QStringLiteral("Não foi possível observar os sinais de parada: %1.")
                              .arg(systemReason(errno)));
        return false;
    }
    m_signalNotifier = new QSocketNotifier(m_signals, QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &CaptureService::stop);

    m_session.start();
    tryOpen();
    return true;
}

void CaptureService::tryOpen()
{
    try {
        m_session.openLink();
        m_notifier.notify(QStringLiteral("Capturando chamadas %1 para o banco %2.")
                              .arg(m_session.link().origin(), m_session.store().location()));
        m_portMissingReported = false;
    } catch (const Failure &error) {
        if (!m_portMissingReported) {
            m_notifier.notify(
                error.message() +
                QStringLiteral(". Nova tentativa a cada %1 segundos.").arg(kReopenMs / 1000));
        }
        m_portMissingReported = true;
        m_reopen.start();
    }
}

void CaptureService::stop()
{
    signalfd_siginfo info{};
    while (::read(m_signals, &info, sizeof info) == sizeof info) {
    }
    m_reopen.stop();
    const bool complete = m_session.stop();
    m_notifier.notify(complete ? QStringLiteral("Captura encerrada.")
                               : QStringLiteral("Captura encerrada com bytes fora do diário."));
    QCoreApplication::exit(complete ? 0 : 1);
}
