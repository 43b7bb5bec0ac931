#pragma once

#include "input/calllink.h"
#include "input/serial/linemarkdecoder.h"
#include "input/serial/portsettings.h"

#include <QFlags>
#include <QObject>

class QSerialPort;

// The serial port the exchange writes to. Received bytes come out as they arrive, with the
// kernel's line marks removed; breaks, NULs (the event character) and line errors are told as
// notices, in the order line error, characters, break, event character.
class ComPort : public CallLink
{
    Q_OBJECT
public:
    enum LineError {
        FramingError = 0x1,
        Overrun = 0x2,
        BufferOverflow = 0x4,
        BreakCondition = 0x8,
    };
    Q_DECLARE_FLAGS(LineErrors, LineError)

    explicit ComPort(QObject *parent = nullptr);
    ~ComPort() override;

    const PortSettings &settings() const { return m_settings; }
    // Applies the port first: a different port while open closes the old one and opens the new
    // one, and if that fails the other settings are not applied. The rest apply to an open port
    // without closing it. Throws Failure.
    void applySettings(const PortSettings &settings);

    bool connected() const override;
    void open() override; // throws Failure
    void close() override;
    void drain() override;
    QString origin() const override;
    void accept(CallLinkVisitor &visitor) override { visitor.visit(*this); }

    // Where the port name leads: a device path as given, otherwise the name under /dev.
    static QString deviceLocation(const QString &port);

private:
    void readReceived();
    void handleSerialError();
    void applyLineSettings();
    void markLineConditions();
    ComPort::LineErrors takeCounterErrors();
    [[noreturn]] void failOpen();

    QSerialPort *m_serial;
    PortSettings m_settings;
    LineMarkDecoder m_marks;
    bool m_closing = false;
    struct Counters
    {
        int overrun = 0;
        int bufferOverrun = 0;
        bool available = false;
    } m_counters;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ComPort::LineErrors)

QString describeLineErrors(ComPort::LineErrors errors);
