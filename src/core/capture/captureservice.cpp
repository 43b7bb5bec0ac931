#include "capture/captureservice.h"

#include "common/failure.h"

#include <QCoreApplication>

CaptureService::CaptureService(const AppSettings &settings, const BlockedStopSignals &stopSignals,
                               QObject *parent)
    : QObject(parent), m_session(settings, m_notifier),
      m_partitions(m_session.store(),
                   [this](const QString &problem) { m_notifier.notify(problem); }),
      m_stopSignals(stopSignals, this)
{
    m_reopen.setInterval(kReopenMs);
    m_reopen.setSingleShot(true);
    connect(&m_reopen, &QTimer::timeout, this, &CaptureService::tryOpen);
    connect(&m_session.link(), &CallLink::portLost, this, [this] { m_reopen.start(); });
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
    connect(&m_stopSignals, &StopSignals::stopAsked, this, &CaptureService::stop);

    m_session.start();
    m_partitions.start();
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
    m_reopen.stop();
    const bool complete = m_session.stop();
    m_notifier.notify(complete ? QStringLiteral("Captura encerrada.")
                               : QStringLiteral("Captura encerrada com bytes fora do diário."));
    QCoreApplication::exit(complete ? 0 : 1);
}
