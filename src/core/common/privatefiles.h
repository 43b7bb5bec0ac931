#pragma once

#include <QByteArray>
#include <QString>

// Call records are personal data: the program's folders are made readable by their owner only,
// and its files too, whatever the umask. Both throw Failure.
void makePrivateFolder(const QString &path);
// Creates the file empty when it is missing; leaves an existing one as it is.
void makePrivateFile(const QString &path);

// The password kept in `path`, refused unless only its owner may read it. Throws Failure.
QByteArray readPasswordFile(const QString &path);
