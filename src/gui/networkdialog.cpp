#include "networkdialog.h"

#include "call/quotedtext.h"
#include "look.h"
#include "showerror.h"
#include "ui_networkdialog.h"

#include <QHostAddress>
#include <QPushButton>

NetworkDialog::NetworkDialog(const NetworkSettings &current, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::NetworkDialog>()), m_current(current)
{
    m_ui->setupUi(this);
    setFont(interfaceFont());
    m_ui->kindBox->addItem(QStringLiteral("Cliente: o Bilhetador conecta-se à central"),
                           int(NetworkSettings::Role::Client));
    m_ui->kindBox->addItem(QStringLiteral("Servidor: a central conecta-se ao Bilhetador"),
                           int(NetworkSettings::Role::Server));
    m_ui->kindBox->setCurrentIndex(current.role == NetworkSettings::Role::Client ? 0 : 1);
    m_ui->hostEdit->setText(current.host);
    m_ui->portBox->setValue(current.port == 0 ? 1 : current.port);
    showRole();
    connect(m_ui->kindBox, &QComboBox::currentIndexChanged, this, &NetworkDialog::showRole);
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &NetworkDialog::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

NetworkDialog::~NetworkDialog() = default;

void NetworkDialog::showRole()
{
    const bool client = m_ui->kindBox->currentData().toInt() == int(NetworkSettings::Role::Client);
    m_ui->hostLabel->setText(client ? QStringLiteral("Endereço da central:")
                                    : QStringLiteral("Escutar no endereço (vazio: todos):"));
}

NetworkSettings NetworkDialog::settings() const
{
    NetworkSettings chosen = m_current;
    chosen.role = NetworkSettings::Role(m_ui->kindBox->currentData().toInt());
    chosen.host = m_ui->hostEdit->text().trimmed();
    chosen.port = quint16(m_ui->portBox->value());
    return chosen;
}

void NetworkDialog::accept()
{
    const NetworkSettings chosen = settings();
    if (chosen.role == NetworkSettings::Role::Client && chosen.host.isEmpty()) {
        showError(this, QStringLiteral("Informe o endereço da central"));
        return;
    }
    if (chosen.role == NetworkSettings::Role::Server && !chosen.host.isEmpty() &&
        QHostAddress(chosen.host).isNull()) {
        showError(this, QStringLiteral("%1 não é um endereço IP").arg(quotedText(chosen.host)));
        return;
    }
    QDialog::accept();
}
