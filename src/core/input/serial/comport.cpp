#include "input/serial/comport.h"

#include "common/failure.h"

#include <linux/serial.h>
#include <QSerialPort>
#include <QStringList>
#include <sys/ioctl.h>
#include <termios.h>

ComPort::ComPort(QObject *parent) : CallLink(parent), m_serial(new QSerialPort(this))
{
    connect(m_serial, &QSerialPort::readyRead, this, &ComPort::readReceived);
    connect(m_serial, &QSerialPort::errorOccurred, this, &ComPort::handleSerialError);
}

ComPort::~ComPort()
{
    // The port closes with its owner; nobody listens for the notification any more.
    blockSignals(true);
    close();
}

QString ComPort::origin() const
{
    return QStringLiteral("da porta %1").arg(deviceLocation(m_settings.port));
}

QString ComPort::deviceLocation(const QString &port)
{
    return port.contains(u'/') ? port : QStringLiteral("/dev/") + port;
}

bool ComPort::connected() const
{
    return m_serial->isOpen();
}

void ComPort::applySettings(const PortSettings &settings)
{
    if (settings.port != m_settings.port) {
        const bool wasOpen = connected();
        close();
        m_settings.port = settings.port;
        if (wasOpen)
            open();
    }
    m_settings = settings;
    if (connected())
        applyLineSettings();
}

void ComPort::open()
{
    if (connected())
        return;
    if (const QStringList problems = m_settings.problems(); !problems.isEmpty())
        throw Failure(problems.join(u' '));
    m_serial->setPortName(deviceLocation(m_settings.port));
    if (!m_serial->open(QIODevice::ReadWrite))
        failOpen();
    try {
        applyLineSettings();
    } catch (...) {
        m_serial->close();
        throw;
    }
    // Not every device has modem lines (a pseudo-terminal has none).
    m_serial->setDataTerminalReady(true);
    m_serial->clearError();
    m_marks = LineMarkDecoder();
    m_counters = {};
    takeCounterErrors();
    emit afterOpen();
}

void ComPort::close()
{
    if (!connected() || m_closing)
        return;
    m_closing = true;
    // Discarding what waits fails on a device that is gone; that changes nothing here.
    m_serial->clear();
    m_serial->close();
    m_serial->clearError();
    m_closing = false;
    emit afterClose();
}

void ComPort::drain()
{
    while (connected() && m_serial->waitForReadyRead(0)) {
    }
}

void ComPort::failOpen()
{
    const QSerialPort::SerialPortError error = m_serial->error();
    QString reason;
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        reason = QStringLiteral("a porta não existe");
        break;
    case QSerialPort::PermissionError:
        reason = QStringLiteral("acesso negado, ou a porta está em uso por outro programa");
        break;
    case QSerialPort::OpenError:
        reason = QStringLiteral("a porta já está aberta");
        break;
    default:
        reason = QStringLiteral("erro do sistema");
        break;
    }
    const QString message = QStringLiteral("Não foi possível abrir a porta serial %1: %2 (%3)")
                                .arg(m_settings.port, reason, m_serial->errorString());
    m_serial->clearError();
    throw Failure(message);
}

void ComPort::applyLineSettings()
{
    const bool applied =
        m_serial->setBaudRate(m_settings.baudRate) && m_serial->setDataBits(m_settings.dataBits) &&
        m_serial->setStopBits(m_settings.stopBits) && m_serial->setParity(m_settings.parity) &&
        m_serial->setFlowControl(m_settings.flowControl);
    if (!applied) {
        const QString message =
            QStringLiteral("A porta serial %1 não aceitou as configurações (%2)")
                .arg(m_settings.port, m_serial->errorString());
        m_serial->clearError();
        throw Failure(message);
    }
    markLineConditions();
}

// QSerialPort leaves breaks and framing errors unreported on Linux: ask the kernel to mark them
// in the received bytes. Parity errors are marked only when the line has no parity of its own,
// so that a parity setting is never checked.
void ComPort::markLineConditions()
{
    const int fd = int(m_serial->handle());
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return;
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | ISTRIP);
    tio.c_iflag |= PARMRK;
    if (tio.c_cflag & PARENB)
        tio.c_iflag &= ~tcflag_t(INPCK);
    else
        tio.c_iflag |= INPCK;
    ::tcsetattr(fd, TCSANOW, &tio);
}

// Overruns are counted by the driver, where it has counters (a real UART does; a
// pseudo-terminal does not).
ComPort::LineErrors ComPort::takeCounterErrors()
{
    serial_icounter_struct counters{};
    const int fd = int(m_serial->handle());
    if (fd < 0 || ::ioctl(fd, TIOCGICOUNT, &counters) != 0)
        return {};
    LineErrors errors;
    if (m_counters.available) {
        if (counters.overrun != m_counters.overrun)
            errors |= Overrun;
        if (counters.buf_overrun != m_counters.bufferOverrun)
            errors |= BufferOverflow;
    }
    m_counters = {counters.overrun, counters.buf_overrun, true};
    return errors;
}

void ComPort::readReceived()
{
    const LineMarkDecoder::Result received = m_marks.decode(m_serial->readAll());
    LineErrors errors = takeCounterErrors();
    if (received.errorCharacters > 0)
        errors |= FramingError;
    if (received.breaks > 0)
        errors |= BreakCondition;

    if (errors)
        emit notice(describeLineErrors(errors));
    if (!received.data.isEmpty())
        emit records(received.data);
    if (received.breaks > 0)
        emit notice(QStringLiteral("Evento no OnBreak !!!!!! "));
    if (received.data.contains('\0'))
        emit notice(QStringLiteral("Evento no Rx Flag !!!!!! "));
}

void ComPort::handleSerialError()
{
    const QSerialPort::SerialPortError error = m_serial->error();
    if (error == QSerialPort::NoError || !connected() || m_closing)
        return;
    // A device that fails to read (EIO from an unplugged adapter or a hung-up line) keeps
    // failing: it is gone.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    const QString message = QStringLiteral("A porta serial %1 falhou e foi fechada (%2)")
                                .arg(m_settings.port, m_serial->errorString());
    m_serial->clearError();
    close();
    emit portLost(message);
}

QString describeLineErrors(ComPort::LineErrors errors)
{
    QStringList names;
    if (errors & ComPort::FramingError)
        names << QStringLiteral("erro de enquadramento");
    if (errors & ComPort::Overrun)
        names << QStringLiteral("caracteres perdidos por sobreposição (overrun)");
    if (errors & ComPort::BufferOverflow)
        names << QStringLiteral("estouro do buffer de entrada");
    if (errors & ComPort::BreakCondition)
        names << QStringLiteral("sinal de break");
    return QStringLiteral("Erro na linha serial: ") + names.join(QStringLiteral(", "));
}
