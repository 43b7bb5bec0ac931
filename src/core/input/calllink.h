#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class ComPort;
class FolderInput;
class NetworkInput;

// What is done with a link depends on its kind: the windows show each kind's settings.
class CallLinkVisitor
{
public:
    virtual ~CallLinkVisitor() = default;
    virtual void visit(ComPort &port) = 0;
    virtual void visit(NetworkInput &network) = 0;
    virtual void visit(FolderInput &folder) = 0;
};

// Where call records come from: a serial port, a TCP link or a folder of files, opened and
// closed by the operator or the service. Every link tells what it receives the same way.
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
    virtual void accept(CallLinkVisitor &visitor) = 0;

signals:
    void afterOpen();
    void afterClose();
    // The link failed while open (a device unplugged); it has been closed.
    void portLost(const QString &message);
    // Received records, in the order they came, each with its end. A link of several streams
    // (TCP connections) hands only whole records, so that two streams never mix; the serial
    // port, one stream, hands bytes as they come, and a record may go on in the next bytes: what
    // has arrived of it then reaches the journal at once. The folder input hands its records
    // to its RecordSink instead, together with each file's progress.
    void records(const QByteArray &bytes);
    // The start of a record whose stream ended or overflowed before the record did.
    void cutRecord(const QByteArray &bytes, const QString &reason);
    // Something the operator should read; nothing was lost.
    void notice(const QString &message);
};
