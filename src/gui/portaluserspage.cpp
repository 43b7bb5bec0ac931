#include "portaluserspage.h"

#include "common/failure.h"
#include "recordlist.h"
#include "showerror.h"
#include "store/portalusers.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

namespace {

QStringList listOf(const QLineEdit *edit)
{
    QStringList items;
    for (const QString &item : edit->text().split(u',', Qt::SkipEmptyParts)) {
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    }
    return items;
}

// Asks for a new person; the password twice, never shown.
class PersonDialog : public QDialog
{
public:
    explicit PersonDialog(QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Incluir no portal"));
        setMinimumWidth(460); // the fields' hints whole
        for (const auto role :
             {PortalUser::Role::Administrador, PortalUser::Role::Gestor, PortalUser::Role::Usuario})
            m_role->addItem(PortalUser::roleName(role), int(role));
        m_role->setCurrentIndex(1);
        m_role->setObjectName(QStringLiteral("papel"));
        for (const auto &[edit, name] :
             {std::pair{m_login, "login"}, std::pair{m_nome, "nome"}, std::pair{m_email, "email"},
              std::pair{m_setores, "setores"}, std::pair{m_ramais, "ramais"},
              std::pair{m_codigos, "codigos"}, std::pair{m_password, "senha"},
              std::pair{m_again, "confirmacao"}})
            edit->setObjectName(QLatin1String(name));
        for (QLineEdit *secret : {m_password, m_again})
            secret->setEchoMode(QLineEdit::Password);
        m_setores->setPlaceholderText(QStringLiteral("para um gestor: Vendas, Compras"));
        m_ramais->setPlaceholderText(QStringLiteral("para um usuário: 2001, 2002"));
        m_codigos->setPlaceholderText(QStringLiteral("para um usuário: 0042"));
        auto *form = new QFormLayout;
        form->addRow(QStringLiteral("&Login"), m_login);
        form->addRow(QStringLiteral("&Nome"), m_nome);
        form->addRow(QStringLiteral("&E-mail"), m_email);
        form->addRow(QStringLiteral("&Papel"), m_role);
        form->addRow(QStringLiteral("&Setores"), m_setores);
        form->addRow(QStringLiteral("&Ramais"), m_ramais);
        form->addRow(QStringLiteral("&Códigos"), m_codigos);
        form->addRow(QStringLiteral("S&enha"), m_password);
        form->addRow(QStringLiteral("&Confirmação"), m_again);
        layOutRecordDialog(this, form);
    }

    PortalUser person() const
    {
        PortalUser user;
        user.login = m_login->text().trimmed();
        user.nome = m_nome->text().trimmed();
        user.email = m_email->text().trimmed();
        user.papel = PortalUser::Role(m_role->currentData().toInt());
        user.setores = listOf(m_setores);
        user.ramais = listOf(m_ramais);
        user.senhas = listOf(m_codigos);
        return user;
    }
    QByteArray password() const
    {
        if (m_password->text() != m_again->text())
            throw Failure(QStringLiteral("a senha e a confirmação são diferentes"));
        return m_password->text().toUtf8();
    }

private:
    QLineEdit *m_login = new QLineEdit;
    QLineEdit *m_nome = new QLineEdit;
    QLineEdit *m_email = new QLineEdit;
    QComboBox *m_role = new QComboBox;
    QLineEdit *m_setores = new QLineEdit;
    QLineEdit *m_ramais = new QLineEdit;
    QLineEdit *m_codigos = new QLineEdit;
    QLineEdit *m_password = new QLineEdit;
    QLineEdit *m_again = new QLineEdit;
};

} // namespace

PortalUsersPage::PortalUsersPage(CallStore &store, QWidget *parent)
    : QWidget(parent), m_store(store),
      m_table(makeRecordTable(QStringLiteral("portalUsers"),
                              {QStringLiteral("Login"), QStringLiteral("Nome"),
                               QStringLiteral("E-mail"), QStringLiteral("Papel"),
                               QStringLiteral("Vê")}))
{
    auto *add = new QPushButton(QStringLiteral("&Incluir…"));
    add->setObjectName(QStringLiteral("addPortalUser"));
    auto *remove = new QPushButton(QStringLiteral("E&xcluir"));
    remove->setObjectName(QStringLiteral("removePortalUser"));
    layOutRecordPage(this, m_table, {add, remove});
    connect(add, &QPushButton::clicked, this, &PortalUsersPage::addPerson);
    connect(remove, &QPushButton::clicked, this, &PortalUsersPage::removePerson);
}

void PortalUsersPage::reload()
{
    guarded(this, [&] {
        QList<QStringList> rows;
        for (const PortalUser &person : PortalUsers(m_store).list()) {
            rows.append({person.login, person.nome, person.email,
                         PortalUser::roleName(person.papel), person.scopeDescription()});
        }
        fillRecordTable(m_table, rows);
    });
}

void PortalUsersPage::addPerson()
{
    PersonDialog dialog(this);
    while (dialog.exec() == QDialog::Accepted) {
        try {
            PortalUsers(m_store).addAudited(dialog.person(), dialog.password(),
                                            PortalUsers::operatorAt(QStringLiteral("janela")));
            reload();
            return;
        } catch (const Failure &error) {
            // The answers stay in the dialog, to be mended.
            showError(this, QStringLiteral("Não foi possível incluir: %1").arg(error.message()));
        }
    }
}

void PortalUsersPage::removePerson()
{
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    const QString login = m_table->item(row, 0)->text();
    if (QMessageBox::question(
            this, QStringLiteral("Excluir do portal"),
            QStringLiteral("Excluir %1 do portal? Não poderá mais entrar.").arg(login)) !=
        QMessageBox::Yes)
        return;
    guarded(this, [&] {
        PortalUsers(m_store).removeAudited(login,
                                           PortalUsers::operatorAt(QStringLiteral("janela")));
        reload();
    });
}
