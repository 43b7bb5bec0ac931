#include "networkdialog.h"

#include "look.h"
#include "showerror.h"
#include "ui_networkdialog.h"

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
    if (const QStringList problems = settings().problems(); !problems.isEmpty()) {
        showError(this, problems.join(u'\n'));
        return;
    }
    QDialog::accept();
}
