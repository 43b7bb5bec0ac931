#pragma once

#include "settings/appsettings.h"
#include "settings/settingsfile.h"

#include <QDialog>
#include <QHash>

class QLineEdit;
class QTabWidget;

// "Configurações": every key of the settings file, a tab for each group, with what it means and
// its default. Nothing is written while a value is bad; what is written keeps the file's
// comments and the keys this window does not show.
class SettingsWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsWindow(const QString &settingsPath, QWidget *parent = nullptr);

    // The keys that take effect while the program runs; the others at its next start.
    static bool appliesAtOnce(const QString &path);

    // The field of a key ("Privacy/maskDigits"), for tests.
    QLineEdit *field(const QString &path) const { return m_fields.value(path); }

signals:
    // The file was written: the settings as the program now reads them, and the keys changed.
    void saved(const AppSettings &settings, const QStringList &changed);

private:
    void accept() override;

    SettingsFile m_file;
    QTabWidget *m_tabs;
    QHash<QString, QLineEdit *> m_fields;
};
