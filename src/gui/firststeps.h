#pragma once

#include "settings/appsettings.h"

#include <memory>
#include <QWizard>

class CallLink;
class LayoutCheck;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class RawJournal;
class SettingsFile;

// "Primeiros passos": the exchange, the link, a test of both, the site and its users, for a
// program that has neither settings nor calls yet, or later from the main window over the
// settings it has. Each page checks its answers before "Avançar". "Concluir" imports the
// spreadsheets chosen and writes the settings file whole, keeping the keys it does not ask
// about; "Cancelar" (or Esc) asks first, and then writes nothing.
class FirstSteps : public QWizard
{
    Q_OBJECT
public:
    enum class Purpose {
        FirstStart, // before the main window: capture starts as soon as it opens
        Edit,       // from the main window, whose capture holds the link: no listening test
    };
    // `settings` are those the file will change: where it goes, where the store is, and the
    // answers found in it.
    explicit FirstSteps(const AppSettings &settings, Purpose purpose = Purpose::FirstStart,
                        QWidget *parent = nullptr);
    ~FirstSteps() override;

    // Whether a program with these settings starts for the first time: no settings file and no
    // store.
    static bool isFirstStart(const AppSettings &settings);

    // The settings file's keys the answers give, "Group/key" to value.
    QList<std::pair<QString, QString>> chosenKeys() const;

    // Where the example tariff spreadsheet is on this machine: the package's copy, else the
    // one beside a program run from its build tree; empty when there is none.
    static QString exampleTariffs();

    // The test page's lines, for tests.
    QString testOutput() const;
    // Starts listening to the link as chosen, for `seconds`, showing each line decoded.
    void listen(int seconds = 60);
    // Shows a sample file's lines decoded.
    void checkSample(const QString &path);

private:
    QWizardPage *exchangePage();
    QWizardPage *linkPage();
    QWizardPage *testPage();
    QWizardPage *sitePage();
    QWizardPage *usersPage();
    void accept() override;
    // Asks before the answers are dropped.
    void reject() override;
    // Why a page's answers cannot go on, in the words of the page; empty when they can.
    QString exchangeProblem() const;
    QString linkProblem() const;
    QString siteProblem() const;
    QString usersProblem() const;
    // The settings file as it is, with the answers written into it.
    SettingsFile answered() const;
    // What the file says for a key, or `fallback`.
    QString found(const QString &key, const QString &fallback = {}) const;
    // The settings the answers so far give (the file not written). Throws Failure.
    AppSettings chosenSettings() const;
    static std::unique_ptr<LayoutCheck> newCheck(const AppSettings &chosen);
    void stopListening();
    void showLines(const QStringList &lines);
    void keepHeard(const QByteArray &bytes);
    // Where what the test heard went, when it stops.
    QStringList journalSummary();

    AppSettings m_defaults;
    Purpose m_purpose;
    std::unique_ptr<SettingsFile> m_found; // the settings file as the wizard opened
    QString m_unreadable; // why the settings file could not be read, if it could not
    QComboBox *m_layout;
    QLineEdit *m_layoutFile;
    QComboBox *m_kind;
    QStackedWidget *m_linkPages;
    QComboBox *m_serialPort;
    QComboBox *m_baudRate;
    QComboBox *m_parity;
    QComboBox *m_flowControl;
    QLineEdit *m_host;
    QSpinBox *m_clientPort;
    QSpinBox *m_serverPort;
    QLineEdit *m_allowed;
    QLineEdit *m_folder;
    QLineEdit *m_pattern;
    QPlainTextEdit *m_output;
    QPushButton *m_listen;
    QLabel *m_testNote;
    QLineEdit *m_areaCode;
    QLineEdit *m_exitPrefix;
    QLineEdit *m_tariffs;
    QLineEdit *m_users;
    std::unique_ptr<CallLink> m_link;
    std::unique_ptr<LayoutCheck> m_check;
    // The journal capture will read, while the test listens.
    std::unique_ptr<RawJournal> m_journal;
    QByteArray m_unjournaled; // heard, not yet in the journal: it could not be written
    qint64 m_journaled = 0;   // bytes the test put in the journal
    bool m_journalFailed = false;
    QTimer *m_listenTimer;
};
