#pragma once

#include <QObject>
#include <QString>

// Where call records come from: a serial port or a network link, opened and closed by the
// operator or the service.
class CallLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool connected() const = 0;
    virtual void open() = 0; // throws Failure
    virtual void close() = 0;
    // Hands on what has been received so far, before a close that would discard it.
    virtual void drain() = 0;
    // The source for messages: "da porta /dev/ttyS0", "da central em 10.0.0.5:1752".
    virtual QString origin() const = 0;

signals:
    void afterOpen();
    void afterClose();
    // The link failed while open (a device unplugged); it has been closed.
    void portLost(const QString &message);
};
