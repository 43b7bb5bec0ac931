#include "common/stopsignals.h"

#include "common/failure.h"
#include "common/systemerror.h"

#include <cerrno>
#include <csignal>
#include <QSocketNotifier>
#include <sys/signalfd.h>
#include <unistd.h>

BlockedStopSignals::BlockedStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (::sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0 ||
        (m_descriptor = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK)) < 0) {
        throw Failure(QStringLiteral("Não foi possível observar os sinais de parada: %1.")
                          .arg(systemReason(errno)));
    }
}

BlockedStopSignals::~BlockedStopSignals()
{
    ::close(m_descriptor);
}

StopSignals::StopSignals(const BlockedStopSignals &blocked, QObject *parent)
    : QObject(parent), m_descriptor(blocked.descriptor())
{
    auto *notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::drain);
}

void StopSignals::drain()
{
    signalfd_siginfo info{};
    while (::read(m_descriptor, &info, sizeof info) == sizeof info) {
    }
    emit stopAsked();
}
