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
    RegionalSettings regional;
    QString dataDirectory; // the raw journal lives here
    QString station;
    // One message per bad value: the file, the key, the value and the default used instead.
    QStringList problems;

    QString journalDirectory() const;
};

// The file named by --config, else $BILHETADOR_CONFIG, else bilhetador/bilhetador.conf under
// $XDG_CONFIG_HOME (default ~/.config).
QString settingsFilePath(const QString &configOption);
// bilhetador under $XDG_DATA_HOME (default ~/.local/share).
QString defaultDataDirectory();

AppSettings loadSettings(const QString &filePath, const RegionalSettings &systemRegional);
