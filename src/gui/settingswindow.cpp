#include "settingswindow.h"

#include "common/failure.h"
#include "common/mailaddress.h"
#include "look.h"
#include "mail/testmail.h"
#include "settings/keyvalues.h"
#include "settings/settingskeys.h"
#include "settingsfield.h"
#include "settingsoffers.h"
#include "showerror.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

namespace {

QString tabTitle(const QString &group)
{
    static const QHash<QString, QString> kTitles = {
        {QStringLiteral("Mev"), QStringLiteral("Banco de dados")},
        {QStringLiteral("Tariff"), QStringLiteral("Tarifação")},
        {QStringLiteral("Privacy"), QStringLiteral("Privacidade")},
        {QStringLiteral("Calls"), QStringLiteral("Chamadas perdidas")},
        {QStringLiteral("ComPort"), QStringLiteral("Porta serial e estação")},
        {QStringLiteral("Regional"), QStringLiteral("Regional")},
        {QStringLiteral("Input"), QStringLiteral("Ligação e leiaute")},
        {QStringLiteral("Alarm"), QStringLiteral("Alarme")},
        {QStringLiteral("Reports"), QStringLiteral("Relatórios")},
        {QStringLiteral("Web"), QStringLiteral("Portal web")},
        {QStringLiteral("Mail"), QStringLiteral("E-mail")},
        {QStringLiteral("Fraud"), QStringLiteral("Fraude")},
    };
    return kTitles.value(group, group);
}

QString named(const SettingsKey &key)
{
    return QStringLiteral("%1 ([%2] %3)").arg(keyLabel(key), key.group, key.key);
}

// When the keys of a group take effect, said once at the top of its tab.
QString whenItCounts(const QList<SettingsKey> &keys)
{
    QStringList atOnce;
    for (const SettingsKey &key : keys) {
        if (SettingsWindow::appliesAtOnce(key.path()))
            atOnce << keyLabel(key);
    }
    if (atOnce.isEmpty())
        return QStringLiteral("O que se muda aqui vale quando o programa abrir de novo.");
    if (atOnce.size() == keys.size())
        return QStringLiteral("O que se muda aqui vale assim que for gravado.");
    return QStringLiteral("%1: vale assim que for gravado. O resto vale quando o programa abrir "
                          "de novo.")
        .arg(atOnce.join(QStringLiteral(", ")));
}

// The settings a file of this text gives, as the program would read them. Throws Failure.
AppSettings settingsOf(const SettingsFile &file)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        throw Failure(QStringLiteral("Não foi possível criar uma pasta temporária: %1")
                          .arg(folder.errorString()));
    const QString copy = folder.filePath(QStringLiteral("bilhetador.conf"));
    file.saveAs(copy);
    AppSettings settings = loadSettings(copy, RegionalSettings(), true);
    settings.filePath = file.path();
    return settings;
}

} // namespace

SettingsWindow::SettingsWindow(const QString &settingsPath, QWidget *parent)
    : QDialog(parent), m_file(settingsPath),
      m_offered(offeredSettingsValues(defaultLayoutDirectory())), m_tabs(new QTabWidget(this)),
      m_together(new QLabel(this)), m_testMail(new QPushButton(QStringLiteral("&Testar e-mail…")))
{
    setWindowTitle(QStringLiteral("Configurações"));
    setFont(interfaceFont());
    guarded(this, [&] { m_file.load(); });
    m_together->setWordWrap(true);
    m_together->setObjectName(QStringLiteral("together"));
    m_testMail->setObjectName(QStringLiteral("testMail"));
    for (const SettingsKey &key : settingsKeys()) {
        if (!m_groups.contains(key.group))
            m_groups << key.group;
    }
    for (const QString &group : std::as_const(m_groups))
        m_tabs->addTab(makePage(group), tabTitle(group));

    auto *where = new QLabel(
        QStringLiteral("Arquivo: %1. Um campo vazio volta ao padrão.").arg(settingsPath));
    where->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel,
                                         Qt::Horizontal, this);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("&Gravar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_testMail, &QPushButton::clicked, this, &SettingsWindow::testMail);
    for (SettingsField *field : std::as_const(m_fields))
        connect(field, &SettingsField::edited, this, &SettingsWindow::check);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(where);
    layout->addWidget(buttons);
    // "Testar e-mail" after the mail settings it tests, before the window's own buttons.
    setTabOrder(m_fields.value(QStringLiteral("Mail/from"))->focusEnd(), m_testMail);
    check();
    m_togetherInFile = m_together->text().split(u'\n', Qt::SkipEmptyParts);
    resize(980, 620);
}

QWidget *SettingsWindow::makePage(const QString &group)
{
    QList<SettingsKey> keys;
    for (const SettingsKey &key : settingsKeys()) {
        if (key.group == group)
            keys << key;
    }
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *note = new QLabel(whenItCounts(keys));
    note->setWordWrap(true);
    note->setObjectName(group + QStringLiteral("/note"));
    column->addWidget(note);
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const SettingsKey &key : std::as_const(keys)) {
        auto *field = new SettingsField(key, m_file.value(key.group, key.key),
                                        m_offered.contains(key.path())
                                            ? std::optional(m_offered.value(key.path()))
                                            : std::nullopt);
        auto *label = new QLabel(keyLabel(key) + u':');
        label->setBuddy(field->control());
        form->addRow(label, field);
        m_fields.insert(key.path(), field);
    }
    column->addLayout(form);
    if (group == QLatin1String("Input"))
        column->addWidget(m_together);
    if (group == QLatin1String("Mail")) {
        auto *row = new QHBoxLayout;
        row->addWidget(m_testMail);
        row->addWidget(new QLabel(QStringLiteral("envia o e-mail de teste com os valores desta "
                                                 "janela, gravados ou não")),
                       1);
        column->addLayout(row);
    }
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

QLineEdit *SettingsWindow::field(const QString &path) const
{
    const SettingsField *found = m_fields.value(path);
    return found ? found->line() : nullptr;
}

bool SettingsWindow::appliesAtOnce(const QString &path)
{
    // The mask is read each time calls are shown; the rest only where a mode starts.
    static const QStringList kAtOnce = {QStringLiteral("Privacy/maskDigits"),
                                        QStringLiteral("Privacy/keepMonths"),
                                        QStringLiteral("Reports/monthlyFolder")};
    return kAtOnce.contains(path);
}

void SettingsWindow::check()
{
    QHash<QString, QString> typed;
    for (const SettingsField *field : std::as_const(m_fields)) {
        if (const QString value = field->value(); !value.isEmpty())
            typed.insert(field->key().path(), value);
    }
    const TypedCheck found = checkTyped(typed);
    for (SettingsField *field : std::as_const(m_fields))
        field->showProblems(found.byKey.value(field->key().path()));
    m_together->setText(found.together.join(u'\n'));
    m_together->setVisible(!found.together.isEmpty());
}

SettingsFile SettingsWindow::changedFile(QStringList *changed) const
{
    SettingsFile file = m_file;
    for (const SettingsKey &key : settingsKeys()) {
        const SettingsField *field = m_fields.value(key.path());
        if (!field->changed())
            continue;
        file.setValue(key.group, key.key, field->value());
        *changed << key.path();
    }
    return file;
}

void SettingsWindow::accept()
{
    QStringList changed;
    for (const SettingsKey &key : settingsKeys()) {
        if (m_fields.value(key.path())->changed())
            changed << key.path();
    }
    if (changed.isEmpty()) {
        QDialog::accept();
        return;
    }
    check();
    QStringList refused;
    SettingsField *first = nullptr;
    for (const QString &path : std::as_const(changed)) {
        SettingsField *field = m_fields.value(path);
        if (!field->hasProblems())
            continue;
        refused << named(field->key()) + QStringLiteral(": ") + field->problems().join(u' ');
        first = first ? first : field;
    }
    // What the file said before is not the change's fault.
    for (const QString &together : m_together->text().split(u'\n', Qt::SkipEmptyParts)) {
        if (!m_togetherInFile.contains(together))
            refused << together;
    }
    if (!refused.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Configurações"),
                             QStringLiteral("Nada foi gravado. Corrija antes:\n\n") +
                                 refused.join(u'\n'));
        if (first) {
            m_tabs->setCurrentIndex(int(m_groups.indexOf(first->key().group)));
            first->control()->setFocus();
        }
        return;
    }
    guarded(this, [&] {
        QStringList written;
        SettingsFile file = changedFile(&written);
        file.save();
        m_file = file;
        QStringList lines;
        QStringList atOnce;
        QStringList atStart;
        for (const QString &path : std::as_const(changed)) {
            const SettingsField *field = m_fields.value(path);
            const SettingsKey &key = field->key();
            lines << (field->value().isEmpty()
                          ? QStringLiteral("%1: tirado do arquivo, vale o padrão%2")
                                .arg(named(key), key.defaultValue.isEmpty()
                                                     ? QString()
                                                     : QStringLiteral(" %1").arg(key.defaultValue))
                          : QStringLiteral("%1 = %2").arg(named(key), field->value()));
            (appliesAtOnce(path) ? atOnce : atStart) << keyLabel(key);
        }
        QString said = QStringLiteral("Gravado em %1:\n%2").arg(m_file.path(), lines.join(u'\n'));
        if (!atOnce.isEmpty())
            said += QStringLiteral("\n\nJá vale: %1.").arg(atOnce.join(QStringLiteral(", ")));
        if (!atStart.isEmpty()) {
            said += QStringLiteral("\n\nVale quando o programa abrir de novo: %1.")
                        .arg(atStart.join(QStringLiteral(", ")));
        }
        QStringList keptBad;
        for (const SettingsField *field : std::as_const(m_fields)) {
            if (field->hasProblems() && !field->changed())
                keptBad << named(field->key());
        }
        if (!keptBad.isEmpty()) {
            said += QStringLiteral("\n\nNão mudado, e ainda inválido no arquivo (vale o padrão): "
                                   "%1.")
                        .arg(keptBad.join(QStringLiteral(", ")));
        }
        emit saved(loadSettings(m_file.path(), RegionalSettings()), changed);
        QMessageBox::information(this, QStringLiteral("Configurações"), said);
        QDialog::accept();
    });
}

void SettingsWindow::testMail()
{
    QStringList changed;
    std::optional<AppSettings> settings;
    guarded(this, [&] { settings = settingsOf(changedFile(&changed)); });
    if (!settings)
        return;
    const auto tell = [this](bool sent, const QString &said) {
        emit mailTested(said);
        if (sent)
            QMessageBox::information(this, QStringLiteral("Testar e-mail"), said);
        else
            QMessageBox::warning(this, QStringLiteral("Testar e-mail"), said);
    };
    if (!settings->mail.configured()) {
        tell(false, QStringLiteral("Para enviar e-mails, preencha o servidor SMTP ([Mail] host) e "
                                   "o remetente ([Mail] from)."));
        return;
    }
    const QString suggested = settings->alarm.mailTo.isEmpty()
                                  ? settings->mail.from
                                  : settings->alarm.mailTo.constFirst();
    bool asked = false;
    const QString address = QInputDialog::getText(this, QStringLiteral("Testar e-mail"),
                                                  QStringLiteral("Enviar o e-mail de teste a:"),
                                                  QLineEdit::Normal, suggested, &asked)
                                .trimmed();
    if (!asked || address.isEmpty())
        return;
    if (!isMailAddress(address)) {
        tell(false, QStringLiteral("%1 não é um endereço de e-mail.").arg(address));
        return;
    }
    m_testMail->setEnabled(false);
    m_testMail->setText(QStringLiteral("Enviando…"));
    auto outcome = std::make_shared<TestMailOutcome>();
    const std::shared_ptr<std::atomic_bool> abandon = m_abandon;
    // The server may take minutes to answer; the window goes on meanwhile.
    m_sending = QThread::create([settings = *settings, address, outcome, abandon] {
        try {
            *outcome = sendTestMail(settings, address, QStringLiteral("settings-test-mail"),
                                    [abandon] { return abandon->load(); });
        } catch (const Failure &error) {
            *outcome = {false, error.message()};
        }
    });
    connect(m_sending, &QThread::finished, this, [this, outcome, tell] {
        m_sending->deleteLater();
        m_sending = nullptr;
        m_testMail->setEnabled(true);
        m_testMail->setText(QStringLiteral("&Testar e-mail…"));
        tell(outcome->sent, outcome->said);
    });
    m_sending->start();
}

SettingsWindow::~SettingsWindow()
{
    if (!m_sending)
        return;
    m_abandon->store(true);
    m_sending->wait();
    delete m_sending;
}
