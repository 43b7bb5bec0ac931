#pragma once

#include "input/folder/foldersettings.h"
#include "input/network/networksettings.h"
#include "input/serial/portsettings.h"
#include "record/recordlayout.h"

#include <QString>
#include <QStringList>

// [Input] and [ComPort]: where the records come from and how they are written.
struct InputSettings
{
    enum class Kind { Serial, TcpClient, TcpServer, Folder };

    Kind kind = Kind::Serial;
    QString layout = QStringLiteral("padrao");
    DateOrder dateOrder = DateOrder::AsFormat; // the layout's own
    PortSettings serial;
    NetworkSettings network;
    FolderSettings folder;

    // The layout chosen, with the day and month in the order the settings say. Throws Failure.
    RecordLayout recordLayout(const QString &layoutDirectory) const;
    // Why the link of the chosen kind cannot be opened with these settings, in the words every
    // dialog, the first-run assistant and the settings file's reader show.
    QStringList problems() const;
};
