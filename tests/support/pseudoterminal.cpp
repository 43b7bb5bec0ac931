/*
 * Opens a pseudo-terminal pair in raw mode, so bytes pass without echo or line-ending conversion.
 * The follower stays open here until hang-up, which keeps the line up while no program has the
 * path open.
 */
#include "pseudoterminal.h"

#include "writeall.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (::openpty(&m_controller, &m_follower, name, nullptr, nullptr) != 0) {
        // With both at -1, isValid() is false and the destructor closes nothing.
        m_controller = m_follower = -1;
        return;
    }
    // Processes the test starts must not keep the line up.
    ::fcntl(m_controller, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_follower, F_SETFD, FD_CLOEXEC);
    termios tio{};
    ::tcgetattr(m_follower, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_follower, TCSANOW, &tio);
    m_path = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    hangUp();
    if (m_follower >= 0)
        ::close(m_follower);
}

bool PseudoTerminal::write(const QByteArray &bytes) const
{
    return writeAll(m_controller, bytes);
}

void PseudoTerminal::hangUp()
{
    if (m_controller >= 0)
        ::close(m_controller);
    m_controller = -1;
    // Our own follower descriptor would keep the line up.
    if (m_follower >= 0)
        ::close(m_follower);
    // Resetting both descriptors makes a second call, or the destructor's, harmless.
    m_follower = -1;
}
