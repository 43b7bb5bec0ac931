#pragma once

#include <QString>
#include <stdexcept>

// An operation that could not be done, with the message the operator reads. Thrown below the
// windows and caught where an action or an event is handled.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};
