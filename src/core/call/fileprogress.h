#pragma once

#include <QByteArray>
#include <QString>

// How far capture has read one file, stored with the calls read from it.
struct FileProgress
{
    QString path;
    QString identity;    // "device:inode": the file, whatever its name
    qint64 position = 0; // bytes read from the start
    QByteArray ending;   // SHA-256 of the last bytes read, to tell a file rewritten in place
    // The name its progress was stored under before the file was renamed, when it was.
    QString movedFrom;
};
