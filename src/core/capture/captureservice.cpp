#include "capture/captureservice.h"

#include "common/failure.h"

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
    connect(&m_session.port(), &ComPort::portLost, this, [this] { m_reopen.start(); });
}

CaptureService::~CaptureService()
{
    if (m_signals >= 0)
        ::close(m_signals);
}

bool CaptureService::start()
{
    // The stop signals arrive as reads on a descriptor, in the event loop like everything else.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (::sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0)
        return false;
    m_signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signals < 0)
        return false;
    m_signalNotifier = new QSocketNotifier(m_signals, QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &CaptureService::stop);

    m_session.start();
    tryOpen();
    return true;
}

void CaptureService::tryOpen()
{
    try {
        m_session.port().open();
        m_notifier.notify(QStringLiteral("Capturando chamadas da porta %1 para o banco %2.")
                              .arg(ComPort::deviceLocation(m_session.port().settings().port),
                                   m_session.store().location()));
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
    // What the device has already received is stored before the port closes.
    m_session.port().drain();
    m_session.port().close();
    m_notifier.notify(QStringLiteral("Captura encerrada."));
    QCoreApplication::quit();
}
