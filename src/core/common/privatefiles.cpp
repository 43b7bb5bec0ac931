#include "common/privatefiles.h"

#include "common/failure.h"
#include "common/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <QDir>
#include <sys/stat.h>
#include <unistd.h>

void makePrivateFolder(const QString &path)
{
    const QString absolute = QDir(path).absolutePath();
    if (QDir(absolute).exists())
        return;
    makePrivateFolder(QFileInfo(absolute).path());
    if (::mkdir(QFile::encodeName(absolute).constData(), 0700) != 0 && errno != EEXIST) {
        throw Failure(QStringLiteral("Não foi possível criar a pasta %1: %2")
                          .arg(absolute, systemReason(errno)));
    }
}

void makePrivateFile(const QString &path)
{
    // Closing any descriptor of a file drops every POSIX lock this process holds on it: an open
    // SQLite connection of another thread would lose its locks, and another process would then
    // take the store for unused and set its WAL aside.
    struct stat existing
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0)
        return;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw Failure(QStringLiteral("Não foi possível criar o arquivo %1: %2")
                          .arg(path, systemReason(errno)));
    }
    ::close(fd);
}
