#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair: the program opens path() as its serial port, the test writes on the
// other side as the exchange would.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_controller >= 0; }
    const QString &path() const { return m_path; }
    int followerDescriptor() const { return m_follower; }
    bool write(const QByteArray &bytes) const;
    // Hangs up, as an unplugged adapter does.
    void hangUp();

private:
    int m_controller = -1;
    int m_follower = -1;
    QString m_path;
};
