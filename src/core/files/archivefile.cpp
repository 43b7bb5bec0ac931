#include "files/archivefile.h"

#include "common/failure.h"
#include "common/gzipwriter.h"
#include "common/systemerror.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>
#include <zlib.h>

namespace {

// Syncs a folder, so that a file just renamed in it stays there after a power cut.
int syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

} // namespace

ArchiveProof writeProvenArchive(const QString &path,
                                const std::function<qint64(QIODevice &gzip)> &write, qint64 *calls)
{
    // A fixed name beside the archive: a run killed while writing leaves one file, which the
    // next run writes over.
    const QString partial = path + QStringLiteral(".parcial");
    auto failed = [&](const QString &reason) {
        QFile::remove(partial);
        return Failure(QStringLiteral("Nada foi apagado: não foi possível gravar o arquivo %1: %2")
                           .arg(path, reason));
    };
    QFile file(partial);
    // Unbuffered: a write the disk refuses fails at once, not at a flush nobody checks.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw failed(systemReason(file.errorString()));
    GzipWriter gzip(file);
    try {
        *calls = write(gzip);
    } catch (const Failure &error) {
        QFile::remove(partial);
        throw Failure(QStringLiteral("Nada foi apagado: %1").arg(error.message()));
    }
    if (!gzip.finish())
        throw failed(systemReason(gzip.errorString()));
    if (!file.flush())
        throw failed(systemReason(file.errorString()));
    if (::fsync(file.handle()) != 0)
        throw failed(systemReason(errno));
    const ArchiveProof written{gzip.compressedSize(), QString::fromLatin1(gzip.sha256())};
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw failed(systemReason(file.errorString()));
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        throw failed(systemReason(errno));
    auto removeArchive = [&](const QString &reason) {
        QFile::remove(path);
        return failed(reason);
    };
    if (const int error = syncFolder(QFileInfo(path).absolutePath()))
        throw removeArchive(systemReason(error));
    ArchiveProof onDisk;
    try {
        onDisk = readArchiveProof(path);
    } catch (const Failure &error) {
        throw removeArchive(error.message());
    }
    if (onDisk.size != written.size) {
        throw removeArchive(QStringLiteral("lido de volta, tem %1 bytes, e foram gravados %2")
                                .arg(onDisk.size)
                                .arg(written.size));
    }
    if (onDisk.sha256 != written.sha256) {
        throw removeArchive(
            QStringLiteral("lido de volta, o SHA-256 é %1, e o do que foi gravado, %2")
                .arg(onDisk.sha256, written.sha256));
    }
    return onDisk;
}

ArchiveProof readArchiveProof(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("não foi possível ler o arquivo %1: %2")
                          .arg(path, systemReason(file.errorString())));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError) {
        throw Failure(QStringLiteral("não foi possível ler o arquivo %1: %2")
                          .arg(path, systemReason(file.errorString())));
    }
    return {file.size(), QString::fromLatin1(hash.result().toHex())};
}

std::vector<qint64> archivedCods(const QString &path)
{
    auto failed = [&](const QString &reason) {
        return Failure(
            QStringLiteral("não foi possível ler as chamadas do arquivo %1: %2").arg(path, reason));
    };
    gzFile gz = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!gz)
        throw failed(systemReason(errno));
    std::vector<qint64> cods;
    // A line ends at a line feed outside quotes; a quote inside a field is doubled, so every
    // quote flips whether the text is quoted. The header's first field is no number.
    bool quoted = false;
    bool firstField = true;
    bool header = true;
    qint64 cod = 0;
    bool digits = false;
    char buffer[64 * 1024];
    int read = 0;
    while ((read = gzread(gz, buffer, sizeof buffer)) > 0) {
        for (int i = 0; i < read; ++i) {
            const char c = buffer[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted) {
                continue;
            } else if (c == '\n') {
                if (!header && digits)
                    cods.push_back(cod);
                header = false;
                firstField = true;
                cod = 0;
                digits = false;
            } else if (firstField && c >= '0' && c <= '9') {
                cod = cod * 10 + (c - '0');
                digits = true;
            } else if (c == ';') {
                firstField = false;
            }
        }
    }
    if (!header && digits)
        cods.push_back(cod);
    int zerror = Z_OK;
    const char *message = gzerror(gz, &zerror);
    const QString reason = QString::fromUtf8(message);
    gzclose(gz);
    if (read < 0 || (zerror != Z_OK && zerror != Z_STREAM_END))
        throw failed(reason);
    std::sort(cods.begin(), cods.end());
    return cods;
}
