#include "capture/setupdialog.h"

#include "ui_setupdialog.h"

#include <QSerialPortInfo>

namespace {

const QString kCustom = QStringLiteral("Custom");
constexpr qint32 kCustomBaudRate = 9600;

template <typename T> struct Choice
{
    const char *text;
    T value;
};

const Choice<QSerialPort::DataBits> kDataBits[] = {{"5", QSerialPort::Data5},
                                                   {"6", QSerialPort::Data6},
                                                   {"7", QSerialPort::Data7},
                                                   {"8", QSerialPort::Data8}};
const Choice<QSerialPort::StopBits> kStopBits[] = {
    {"1", QSerialPort::OneStop}, {"1.5", QSerialPort::OneAndHalfStop}, {"2", QSerialPort::TwoStop}};
const Choice<QSerialPort::Parity> kParity[] = {{"None", QSerialPort::NoParity},
                                               {"Odd", QSerialPort::OddParity},
                                               {"Even", QSerialPort::EvenParity},
                                               {"Mark", QSerialPort::MarkParity},
                                               {"Space", QSerialPort::SpaceParity}};
const Choice<QSerialPort::FlowControl> kFlowControl[] = {{"Hardware", QSerialPort::HardwareControl},
                                                         {"Software", QSerialPort::SoftwareControl},
                                                         {"None", QSerialPort::NoFlowControl}};
const int kBaudRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                          19200, 38400, 56000, 57600, 115200, 128000, 256000};

template <typename T, std::size_t N>
void fill(QComboBox *combo, const Choice<T> (&choices)[N], T current)
{
    for (const Choice<T> &choice : choices) {
        combo->addItem(QString::fromLatin1(choice.text), QVariant::fromValue(int(choice.value)));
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
    fill(m_ui->dataBits, kDataBits, current.dataBits);
    fill(m_ui->stopBits, kStopBits, current.stopBits);
    fill(m_ui->parity, kParity, current.parity);
    fill(m_ui->flowControl, kFlowControl, current.flowControl);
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
