/*
 * Runs the setup wizard, which starts from the settings file's values and changes nothing lasting
 * until it is finished. chosenKeys() turns the controls into settings keys, answered() lays them
 * over a copy of m_found, and chosenSettings() loads the result as the program would. accept()
 * checks all of this, imports the spreadsheets and saves the file last; reject() asks before
 * throwing the answers away.
 */
#include "firststeps.h"

#include "capture/layoutcheck.h"
#include "capture/rawjournal.h"
#include "common/failure.h"
#include "files/directoryfile.h"
#include "files/tarifffile.h"
#include "input/calllink.h"
#include "look.h"
#include "settings/settingsfile.h"
#include "showerror.h"
#include "store/callstore.h"
#include "store/directory.h"
#include "store/tarifftable.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

FirstSteps::FirstSteps(const AppSettings &settings, Purpose purpose, QWidget *parent)
    : QWizard(parent), m_defaults(settings), m_purpose(purpose),
      m_found(std::make_unique<SettingsFile>(settings.filePath)), m_listenTimer(new QTimer(this))
{
    // What the file says is where the answers start; a file that cannot be read starts none,
    // and is not written over.
    try {
        m_found->load();
    } catch (const Failure &error) {
        // The message is kept for accept(), which refuses to save while it is set. The fresh
        // SettingsFile drops whatever load() had taken in before it threw.
        m_unreadable = error.message();
        m_found = std::make_unique<SettingsFile>(settings.filePath);
    }
    setWindowTitle(QStringLiteral("Primeiros passos"));
    setFont(interfaceFont());
    setWizardStyle(QWizard::ClassicStyle);
    setButtonText(QWizard::BackButton, QStringLiteral("< Voltar"));
    setButtonText(QWizard::NextButton, QStringLiteral("Avançar >"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Concluir"));
    setButtonText(QWizard::CancelButton, QStringLiteral("Cancelar"));
    // The pages come before the naming loop below, which dereferences the controls they create.
    addPage(exchangePage());
    addPage(linkPage());
    addPage(testPage());
    addPage(sitePage());
    addPage(usersPage());
    // Named for whoever drives the wizard from outside: tests, accessibility tools.
    for (const auto &[widget, name] : {std::pair<QWidget *, const char *>{m_layout, "layout"},
                                       {m_layoutFile, "layoutFile"},
                                       {m_kind, "kind"},
                                       {m_serialPort, "serialPort"},
                                       {m_host, "host"},
                                       {m_clientPort, "clientPort"},
                                       {m_serverPort, "serverPort"},
                                       {m_allowed, "allowed"},
                                       {m_folder, "folder"},
                                       {m_pattern, "pattern"},
                                       {m_areaCode, "areaCode"},
                                       {m_exitPrefix, "exitPrefix"},
                                       {m_tariffs, "tariffs"},
                                       {m_users, "users"},
                                       {m_output, "testOutput"},
                                       {m_listen, "listen"},
                                       {m_testNote, "testNote"}})
        widget->setObjectName(QLatin1String(name));
    // Listening ends by itself when the timer runs out, or when the wizard is cancelled; accept()
    // stops it on its own, since finishing does not emit rejected.
    m_listenTimer->setSingleShot(true);
    connect(m_listenTimer, &QTimer::timeout, this, &FirstSteps::stopListening);
    connect(this, &QDialog::rejected, this, &FirstSteps::stopListening);
    resize(720, 520);
}

FirstSteps::~FirstSteps() = default;

bool FirstSteps::isFirstStart(const AppSettings &settings)
{
    // All three must hold: a settings file, a store other than SQLite or a database file already
    // there each mean the program has been set up before.
    return !QFileInfo::exists(settings.filePath) && settings.store.isSqlite() &&
           !QFileInfo::exists(settings.store.database);
}

QList<std::pair<QString, QString>> FirstSteps::chosenKeys() const
{
    // Only the chosen kind's keys are listed, so in answered() those of the other kinds keep the
    // values the file had. Input/port comes from a different box for a client and for a server.
    QList<std::pair<QString, QString>> keys;
    // Empty data marks the entry for a layout file of the operator's own, whose path is then read
    // from m_layoutFile.
    const QString layout = m_layout->currentData().toString();
    // A file by its whole path: a bare name would be taken for a built-in layout's.
    keys.append(
        {QStringLiteral("Input/layout"),
         layout.isEmpty() ? QFileInfo(m_layoutFile->text().trimmed()).absoluteFilePath() : layout});
    const QString kind = m_kind->currentData().toString();
    keys.append({QStringLiteral("Input/kind"), kind});
    if (kind == u"serial") {
        // A port found is written by its path; one typed, as typed.
        const int found = m_serialPort->findText(m_serialPort->currentText());
        // findText() gives -1 for a name that is not in the list; an entry's text may differ from
        // the path held in its data.
        keys.append({QStringLiteral("ComPort/port"), found >= 0
                                                         ? m_serialPort->itemData(found).toString()
                                                         : m_serialPort->currentText().trimmed()});
        keys.append({QStringLiteral("ComPort/baudRate"), m_baudRate->currentData().toString()});
        keys.append({QStringLiteral("ComPort/parity"), m_parity->currentData().toString()});
        keys.append(
            {QStringLiteral("ComPort/flowControl"), m_flowControl->currentData().toString()});
    } else if (kind == u"tcp-client") {
        keys.append({QStringLiteral("Input/host"), m_host->text().trimmed()});
        keys.append({QStringLiteral("Input/port"), QString::number(m_clientPort->value())});
    } else if (kind == u"tcp-server") {
        keys.append({QStringLiteral("Input/port"), QString::number(m_serverPort->value())});
        keys.append({QStringLiteral("Input/allowed"), m_allowed->text().trimmed()});
    } else {
        // Any kind but the three tested above ends here, as the folder one.
        keys.append({QStringLiteral("Input/folder"), m_folder->text().trimmed()});
        keys.append({QStringLiteral("Input/pattern"), m_pattern->text().trimmed()});
    }
    // The window captures as soon as it opens; later, the operator's choice stays.
    if (m_purpose == Purpose::FirstStart)
        keys.append({QStringLiteral("ComPort/openAtStart"), QStringLiteral("true")});
    keys.append({QStringLiteral("Tariff/areaCode"), m_areaCode->text().trimmed()});
    keys.append({QStringLiteral("Tariff/exitPrefix"), m_exitPrefix->text().trimmed()});
    return keys;
}

SettingsFile FirstSteps::answered() const
{
    // Working on a copy keeps the keys the wizard does not ask about, and leaves m_found as it was
    // read, so this can be called again after the answers change.
    SettingsFile file = *m_found;
    // "Input/layout" is split at its first slash into the section "Input" and the key "layout".
    for (const auto &[key, value] : chosenKeys())
        file.setValue(key.section(u'/', 0, 0), key.section(u'/', 1), value);
    return file;
}

QString FirstSteps::found(const QString &key, const QString &fallback) const
{
    // The fallback serves only when the file has no such key.
    return m_found->value(key.section(u'/', 0, 0), key.section(u'/', 1)).value_or(fallback);
}

QString FirstSteps::exampleTariffs()
{
    // The standard data folders are searched first, then those near the program. For a program in
    // /opt/b/bin these are /opt/b/bin/share and /opt/b/share. The result is empty when the file is
    // in none of them.
    const QString name = QStringLiteral("bilhetador/tarifas-exemplo.csv");
    const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation, name);
    if (!installed.isEmpty())
        return installed;
    // The build tree keeps a copy under share/, as an installation would.
    for (const QString &prefix : {QStringLiteral("/share/"), QStringLiteral("/../share/")}) {
        const QString beside =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + prefix + name);
        if (QFileInfo(beside).isFile())
            return beside;
    }
    return {};
}

AppSettings FirstSteps::chosenSettings() const
{
    // The answers pass through a real file so that loadSettings() reads them just as it will read
    // the saved one. The folder is deleted on return, so the settings returned must not keep the
    // copy's path.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("bilhetador.conf"));
    answered().saveAs(copy);
    AppSettings chosen = loadSettings(copy, m_defaults.regional, true);
    // The answers say nothing of where the program keeps its files.
    chosen.filePath = m_defaults.filePath;
    // Of the store's settings only the database is put back; the others come from the answered
    // file.
    chosen.store.database = m_defaults.store.database;
    chosen.dataDirectory = m_defaults.dataDirectory;
    chosen.layoutDirectory = m_defaults.layoutDirectory;
    return chosen;
}

void FirstSteps::accept()
{
    stopListening();
    // Each return, and each Failure thrown, leaves before QWizard::accept(), so the wizard stays
    // open with its answers. The order matters: checks first, then the imports, then the settings
    // file.
    guarded(this, [&] {
        // Every page's answers, also those of pages "Concluir" skipped.
        for (const QString &problem :
             {exchangeProblem(), linkProblem(), siteProblem(), usersProblem()}) {
            if (!problem.isEmpty()) {
                QMessageBox::warning(this, windowTitle(), problem);
                return;
            }
        }
        // Thrown ahead of the imports too, so that the message's "nada foi gravado" holds for the
        // store as well.
        if (!m_unreadable.isEmpty())
            throw Failure(m_unreadable + QStringLiteral("; nada foi gravado"));
        const SettingsFile file = answered();
        // Asked of the merged file, with the keys kept from m_found, and not of the answers alone.
        const QStringList problems = file.problems();
        if (!problems.isEmpty()) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("Corrija antes de concluir:\n\n") +
                                     problems.join(u'\n'));
            return;
        }
        const AppSettings chosen = chosenSettings();
        // A layout file that cannot be read stops here, before anything is imported or written.
        chosen.input.recordLayout(chosen.layoutDirectory);
        // The spreadsheets first: a bad one leaves no settings file behind.
        if (!m_tariffs->text().trimmed().isEmpty() || !m_users->text().trimmed().isEmpty()) {
            // Opened only when a spreadsheet was given. It uses the answered settings with the
            // database of m_defaults, which chosenSettings() put back.
            CallStore store(chosen.store);
            store.open();
            if (!m_tariffs->text().trimmed().isEmpty())
                TariffTable(store).importTariffs(readTariffFile(m_tariffs->text().trimmed()));
            if (!m_users->text().trimmed().isEmpty()) {
                Directory users(store, Directory::Kind::Users);
                importDirectoryFile(users, m_users->text().trimmed());
            }
        }
        // On a first start the settings folder may not exist yet; mkpath() also creates its
        // missing parents.
        QDir().mkpath(QFileInfo(m_defaults.filePath).absolutePath());
        // Once this file exists isFirstStart() is false, so it is written after the steps that can
        // still stop the wizard.
        file.save();
        QWizard::accept();
    });
}

void FirstSteps::reject()
{
    // Cancel, Escape and closing the window all come through here. The purpose changes only the
    // wording, as neither case has saved anything by now.
    const bool first = m_purpose == Purpose::FirstStart;
    QMessageBox ask(QMessageBox::Question, windowTitle(),
                    first ? QStringLiteral("Sair sem configurar o Bilhetador?")
                          : QStringLiteral("Descartar as respostas?"),
                    QMessageBox::NoButton, this);
    ask.setInformativeText(
        first ? QStringLiteral("Nada é gravado: nem o arquivo de configuração nem o banco de "
                               "dados. Primeiros passos abre de novo da próxima vez que o "
                               "Bilhetador começar.")
              : QStringLiteral("O arquivo de configuração fica como está."));
    QPushButton *leave =
        ask.addButton(first ? QStringLiteral("&Sair") : QStringLiteral("&Descartar"),
                      QMessageBox::DestructiveRole);
    QPushButton *stay =
        ask.addButton(QStringLiteral("&Continuar configurando"), QMessageBox::RejectRole);
    // Both Enter and Escape keep the wizard open, so the answers are lost only by choosing the
    // other button.
    ask.setDefaultButton(stay);
    ask.setEscapeButton(stay);
    ask.exec();
    // Only this call emits rejected, which stops the listening; staying leaves a test in progress
    // running.
    if (ask.clickedButton() == leave)
        QWizard::reject();
}
