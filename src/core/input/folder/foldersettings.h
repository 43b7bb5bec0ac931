#pragma once

#include <QString>
#include <QStringList>

// [Input] kind=folder: the files of call records an exchange or its billing server writes.
struct FolderSettings
{
    QString folder;
    QString pattern = QStringLiteral("*"); // which of its files hold records

    // Why the folder cannot be read with these settings.
    QStringList problems() const;
};
