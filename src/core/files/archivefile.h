#pragma once

#include <functional>
#include <QString>
#include <vector>

class QIODevice;

// What an archive is on disk: its size in bytes and the SHA-256 of its bytes, in hexadecimal.
struct ArchiveProof
{
    qint64 size = 0;
    QString sha256;
};

// Writes an archive through `write` (handed the gzip stream, returns how many calls it wrote)
// beside `path`, flushes and syncs it, puts it in place, syncs its folder, then reads it back:
// returns only when the file at `path` is on disk with exactly the bytes written. Anything less
// removes what was written and throws Failure naming the file and why.
ArchiveProof writeProvenArchive(const QString &path,
                                const std::function<qint64(QIODevice &gzip)> &write, qint64 *calls);
// The archive's size and checksum as read from disk. Throws Failure when it cannot be read.
ArchiveProof readArchiveProof(const QString &path);
// The Cods of the calls an archive holds (the first field of each line after the header), in
// ascending order. Throws Failure when it cannot be read.
std::vector<qint64> archivedCods(const QString &path);
