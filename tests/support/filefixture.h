#pragma once

#include <QFile>
#include <QTemporaryDir>

// Writes the bytes as a file of that name in the folder, replacing it; returns its path.
inline QString writeFileIn(const QTemporaryDir &folder, const QString &name,
                           const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}
