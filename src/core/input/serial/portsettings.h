#pragma once

#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <span>

// The line settings of the serial port; the port starts with these values.
struct PortSettings
{
    QString port = QStringLiteral("ttyS0"); // a name under /dev or a device path
    qint32 baudRate = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::FlowControl flowControl = QSerialPort::HardwareControl;

    // Why the port cannot be opened with these settings.
    QStringList problems() const;

    friend bool operator==(const PortSettings &, const PortSettings &) = default;
};

// How a value of a line setting is written: the setup dialog shows the caption, the settings
// file holds it in lower case and reads it in any case.
template <typename T> struct Spelling
{
    QStringView caption;
    T value;

    QString fileSpelling() const { return caption.toString().toLower(); }
};

inline constexpr Spelling<QSerialPort::DataBits> kDataBitsSpellings[] = {
    {u"5", QSerialPort::Data5},
    {u"6", QSerialPort::Data6},
    {u"7", QSerialPort::Data7},
    {u"8", QSerialPort::Data8}};
inline constexpr Spelling<QSerialPort::StopBits> kStopBitsSpellings[] = {
    {u"1", QSerialPort::OneStop},
    {u"1.5", QSerialPort::OneAndHalfStop},
    {u"2", QSerialPort::TwoStop}};
inline constexpr Spelling<QSerialPort::Parity> kParitySpellings[] = {
    {u"None", QSerialPort::NoParity},
    {u"Odd", QSerialPort::OddParity},
    {u"Even", QSerialPort::EvenParity},
    {u"Mark", QSerialPort::MarkParity},
    {u"Space", QSerialPort::SpaceParity}};
inline constexpr Spelling<QSerialPort::FlowControl> kFlowControlSpellings[] = {
    {u"Hardware", QSerialPort::HardwareControl},
    {u"Software", QSerialPort::SoftwareControl},
    {u"None", QSerialPort::NoFlowControl}};
