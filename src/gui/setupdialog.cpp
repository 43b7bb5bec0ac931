#include "setupdialog.h"

#include "look.h"
#include "qtportuguese.h"
#include "ui_setupdialog.h"

#include <QSerialPortInfo>

namespace {

const QString kCustom = QStringLiteral("Custom");
constexpr qint32 kCustomBaudRate = 9600;

const int kBaudRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                          19200, 38400, 56000, 57600, 115200, 128000, 256000};

template <typename T> void fill(QComboBox *combo, std::span<const Spelling<T>> choices, T current)
{
    for (const Spelling<T> &choice : choices) {
        combo->addItem(choice.caption.toString(), QVariant::fromValue(int(choice.value)));
        if (choice.value == current)
            combo->setCurrentIndex(combo->count() - 1);
    }
}

template <typename T> T chosen(const QComboBox *combo)
{
    return static_cast<T>(combo->currentData().toInt());
}

} // namespace

QStringList SetupDialog::systemPorts()
{
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << info.portName();
    return ports;
}

SetupDialog::SetupDialog(const PortSettings &current, QWidget *parent)
    : SetupDialog(current, systemPorts(), parent)
{
}

SetupDialog::SetupDialog(const PortSettings &current, const QStringList &availablePorts,
                         QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::SetupDialog>()), m_current(current)
{
    m_ui->setupUi(this);
    setFont(interfaceFont());
    keepOkCancelCaptions(*m_ui->buttons);
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    QStringList ports = availablePorts;
    if (!ports.contains(current.port))
        ports << current.port;
    ports.sort();
    m_ui->port->addItems(ports);
    m_ui->port->setCurrentText(current.port);

    m_ui->baudRate->addItem(kCustom, kCustomBaudRate);
    for (int rate : kBaudRates) {
        m_ui->baudRate->addItem(QString::number(rate), rate);
        if (rate == current.baudRate)
            m_ui->baudRate->setCurrentIndex(m_ui->baudRate->count() - 1);
    }
    fill<QSerialPort::DataBits>(m_ui->dataBits, kDataBitsSpellings, current.dataBits);
    fill<QSerialPort::StopBits>(m_ui->stopBits, kStopBitsSpellings, current.stopBits);
    fill<QSerialPort::Parity>(m_ui->parity, kParitySpellings, current.parity);
    fill<QSerialPort::FlowControl>(m_ui->flowControl, kFlowControlSpellings, current.flowControl);
    // Any other combination; choosing it changes nothing.
    m_ui->flowControl->addItem(kCustom, -1);
}

SetupDialog::~SetupDialog() = default;

PortSettings SetupDialog::settings() const
{
    PortSettings settings = m_current;
    settings.port = m_ui->port->currentText();
    settings.baudRate = m_ui->baudRate->currentData().toInt();
    settings.dataBits = chosen<QSerialPort::DataBits>(m_ui->dataBits);
    settings.stopBits = chosen<QSerialPort::StopBits>(m_ui->stopBits);
    settings.parity = chosen<QSerialPort::Parity>(m_ui->parity);
    if (m_ui->flowControl->currentData().toInt() >= 0)
        settings.flowControl = chosen<QSerialPort::FlowControl>(m_ui->flowControl);
    return settings;
}
