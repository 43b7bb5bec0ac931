#pragma once

#include "regional/regionalsettings.h"
#include "serial/portsettings.h"
#include "store/storeconfig.h"

#include <QString>
#include <QStringList>

// The settings file: [Mev] the store, [ComPort] the port, [Regional] optional overrides.
struct AppSettings
{
    QString filePath;
    StoreConfig store;
    PortSettings port;
    bool openAtStart = false;
    int minimumFreeMB = 200; // [Mev] minFreeMB: warn when the data folder's disk has less
    RegionalSettings regional;
    QString dataDirectory; // the raw journal lives here
    QString station;
    // One message per bad value: the file, the key, the value and the default used instead.
    QStringList problems;
    // Why the file could not be read at all; then nothing else here comes from it.
    QString unreadable;

    QString journalDirectory() const;
};

// The file named by --config, else $BILHETADOR_CONFIG, else bilhetador/bilhetador.conf under
// $XDG_CONFIG_HOME (default ~/.config).
QString settingsFilePath(const QString &configOption);
// bilhetador under $XDG_DATA_HOME (default ~/.local/share).
QString defaultDataDirectory();

// The file may be absent, and then every default holds, unless it was named and must exist.
AppSettings loadSettings(const QString &filePath, const RegionalSettings &systemRegional,
                         bool mustExist = false);
