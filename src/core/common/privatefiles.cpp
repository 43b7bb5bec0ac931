#include "common/privatefiles.h"

#include "common/failure.h"
#include "common/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

QByteArray readPasswordFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw Failure(QStringLiteral("O arquivo de senha %1 não existe.").arg(path));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (info.permissions() & others) {
        throw Failure(QStringLiteral("O arquivo de senha %1 pode ser lido por outros usuários; "
                                     "ele é recusado até que só o dono possa lê-lo "
                                     "(chmod 600 %1).")
                          .arg(path));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler o arquivo de senha %1: %2.")
                          .arg(path, systemReason(file.errorString())));
    }
    QByteArray password = file.readAll();
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    return password;
}
