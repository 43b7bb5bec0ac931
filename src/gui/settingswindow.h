#pragma once

#include "settings/appsettings.h"
#include "settings/settingsfile.h"

#include <atomic>
#include <memory>
#include <QDialog>
#include <QHash>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QThread;
class SettingsField;

// "Configurações": every key of the settings file, a tab for each group, each key with a control
// of its kind, checked as it is typed by the settings reader itself. Nothing is written while a
// changed value is bad; what is written keeps the file's comments and the keys this window does
// not show.
class SettingsWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsWindow(const QString &settingsPath, QWidget *parent = nullptr);
    // A test mail still being sent is given up (within a second).
    ~SettingsWindow() override;

    // The keys that take effect while the program runs; the others at its next start.
    static bool appliesAtOnce(const QString &path);

    // A key's field ("Privacy/maskDigits"), and the line its value is typed in, for tests.
    SettingsField *settingsField(const QString &path) const { return m_fields.value(path); }
    QLineEdit *field(const QString &path) const;

signals:
    // The file was written: the settings as the program now reads them, and the keys changed.
    void saved(const AppSettings &settings, const QStringList &changed);
    // "Testar e-mail" has its answer, as the box shows it.
    void mailTested(const QString &said);

private:
    void accept() override;
    QWidget *makePage(const QString &group);
    void check();
    // The file as the window's values would write it, and the keys that change.
    SettingsFile changedFile(QStringList *changed) const;
    void testMail();

    SettingsFile m_file;
    QHash<QString, QStringList> m_offered; // by key: the layouts installed, the ports present
    QTabWidget *m_tabs;
    QHash<QString, SettingsField *> m_fields;
    QLabel *m_together;           // what the link's values say together
    QStringList m_togetherInFile; // what they said as the file had them
    QPushButton *m_testMail;
    QStringList m_groups; // in the order of their tabs
    QThread *m_sending = nullptr;
    std::shared_ptr<std::atomic_bool> m_abandon = std::make_shared<std::atomic_bool>(false);
};
