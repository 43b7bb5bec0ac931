#pragma once

#include <QSerialPort>
#include <QString>

// The line settings of the serial port; the port starts with these values.
struct PortSettings
{
    QString port = QStringLiteral("ttyS0"); // a name under /dev or a device path
    qint32 baudRate = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::FlowControl flowControl = QSerialPort::HardwareControl;

    friend bool operator==(const PortSettings &, const PortSettings &) = default;
};
