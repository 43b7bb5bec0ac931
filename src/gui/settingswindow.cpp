#include "settingswindow.h"

#include "common/failure.h"
#include "look.h"
#include "settings/settingskeys.h"
#include "showerror.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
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

QString keyName(const QString &path)
{
    return u'[' + path.section(u'/', 0, 0) + QStringLiteral("] ") + path.section(u'/', 1);
}

} // namespace

SettingsWindow::SettingsWindow(const QString &settingsPath, QWidget *parent)
    : QDialog(parent), m_file(settingsPath), m_tabs(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("Configurações"));
    setFont(interfaceFont());
    guarded(this, [&] { m_file.load(); });
    QHash<QString, QFormLayout *> forms;
    for (const SettingsKey &key : settingsKeys()) {
        QFormLayout *&form = forms[key.group];
        if (!form) {
            auto *page = new QWidget;
            form = new QFormLayout(page);
            form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            auto *scroll = new QScrollArea;
            scroll->setWidget(page);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            m_tabs->addTab(scroll, tabTitle(key.group));
        }
        auto *edit = new QLineEdit(m_file.value(key.group, key.key).value_or(QString()));
        edit->setObjectName(key.path());
        edit->setPlaceholderText(key.defaultValue.isEmpty()
                                     ? QStringLiteral("(sem valor)")
                                     : QStringLiteral("padrão: %1").arg(key.defaultValue));
        edit->setProperty("original", edit->text());
        auto *meaning = new QLabel(key.meaning + (appliesAtOnce(key.path())
                                                      ? QString()
                                                      : QStringLiteral(" (vale ao abrir o "
                                                                       "programa de novo)")));
        meaning->setWordWrap(true);
        QPalette muted = meaning->palette();
        muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
        meaning->setPalette(muted);
        auto *cell = new QVBoxLayout;
        cell->setSpacing(1);
        cell->addWidget(edit);
        cell->addWidget(meaning);
        form->addRow(key.key + u':', cell);
        m_fields.insert(key.path(), edit);
    }
    auto *where = new QLabel(
        QStringLiteral("Arquivo: %1. Um campo vazio volta ao padrão.").arg(settingsPath));
    where->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel,
                                         Qt::Horizontal, this);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Gravar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(where);
    layout->addWidget(buttons);
    resize(800, 560);
}

bool SettingsWindow::appliesAtOnce(const QString &path)
{
    // The mask is read each time calls are shown; the rest only where a mode starts.
    static const QStringList kAtOnce = {QStringLiteral("Privacy/maskDigits"),
                                        QStringLiteral("Privacy/keepMonths"),
                                        QStringLiteral("Reports/monthlyFolder")};
    return kAtOnce.contains(path);
}

void SettingsWindow::accept()
{
    SettingsFile changedFile = m_file;
    QStringList changed;
    for (const SettingsKey &key : settingsKeys()) {
        QLineEdit *edit = m_fields.value(key.path());
        const QString value = edit->text().trimmed();
        if (value == edit->property("original").toString())
            continue;
        changedFile.setValue(key.group, key.key, value);
        changed << key.path();
    }
    if (changed.isEmpty()) {
        QDialog::accept();
        return;
    }
    guarded(this, [&] {
        // What the file said before (a key of another version) is not the change's fault.
        const QStringList before = m_file.problems();
        QStringList problems = changedFile.problems();
        problems.removeIf([&](const QString &problem) { return before.contains(problem); });
        if (!problems.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Configurações"),
                                 QStringLiteral("Nada foi gravado:\n\n") + problems.join(u'\n'));
            return;
        }
        changedFile.save();
        m_file = changedFile;
        QStringList atOnce;
        QStringList atStart;
        for (const QString &path : std::as_const(changed))
            (appliesAtOnce(path) ? atOnce : atStart) << keyName(path);
        QString said = QStringLiteral("Gravado em %1.").arg(m_file.path());
        if (!atOnce.isEmpty())
            said += QStringLiteral("\n\nJá vale: %1.").arg(atOnce.join(QStringLiteral(", ")));
        if (!atStart.isEmpty()) {
            said += QStringLiteral("\n\nVale quando o programa abrir de novo: %1.")
                        .arg(atStart.join(QStringLiteral(", ")));
        }
        emit saved(loadSettings(m_file.path(), RegionalSettings()), changed);
        QMessageBox::information(this, QStringLiteral("Configurações"), said);
        QDialog::accept();
    });
}
