#pragma once

#include <QString>

// [Input] kind=folder: the files of call records an exchange or its billing server writes.
struct FolderSettings
{
    QString folder;
    QString pattern = QStringLiteral("*"); // which of its files hold records
};
