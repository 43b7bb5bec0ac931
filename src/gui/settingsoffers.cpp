/*
 * Gathers the values offered for two keys, the layout and the serial port; ports are read at each
 * call and sorted by name.
 */
#include "settingsoffers.h"

#include "record/layoutfile.h"

#include <QSerialPortInfo>

QHash<QString, QStringList> offeredSettingsValues(const QString &layoutDirectory)
{
    QStringList ports;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        ports << port.portName();
    ports.sort();
    return {{QStringLiteral("Input/layout"), installedLayoutNames(layoutDirectory)},
            {QStringLiteral("ComPort/port"), ports}};
}
