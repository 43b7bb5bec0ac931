#include "input/folder/folderinput.h"

#include "common/systemerror.h"
#include "record/windows1252.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <QCryptographicHash>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opened without waiting: whatever took the file's place since it was looked at (a pipe, a
// device, another file) is neither waited on nor read. The system's error when it cannot be
// opened, -1 when it is no longer that file, 0 when open.
int openRegular(QFile &file, const QString &path, const QString &identity)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino) != identity ||
        !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return -1;
    }
    return 0;
}

} // namespace

bool FolderInput::readFile(const Seen &seen, FileState &state)
{
    QFile file;
    if (const int failure = openRegular(file, seen.path, seen.identity); failure != 0) {
        // A file gone or replaced since it was looked at is looked at again next time.
        if (failure > 0 && failure != ENOENT && !m_said.contains(seen.path)) {
            emit notice(QStringLiteral("Não foi possível ler o arquivo %1: %2.")
                            .arg(seen.path, systemReason(failure)));
            m_said.insert(seen.path);
        }
        return true;
    }
    m_said.remove(seen.path);
    const qint64 size = file.size();
    if (size != state.seenSize) {
        state.unchanged.start();
        state.seenSize = size;
    }
    state.seenModified = seen.modified;
    if (startsOver(file, state, size)) {
        state.title.clear();
        state.titleSought = false;
    }
    state.progress.path = seen.path;
    m_waiting.remove(seen.path);

    while (state.progress.position < size) {
        const qint64 from = state.progress.position;
        if (!file.seek(from))
            return true;
        const QByteArray bytes = file.read(std::min(kChunkBytes, size - from));
        if (bytes.isEmpty())
            return true;
        FileChunk chunk;
        qsizetype whole = m_recordEnd.lastIn(bytes) + 1;
        if (whole == 0) {
            // A record longer than any is handed on as it is: the line buffer cuts it.
            if (bytes.size() < kChunkBytes) {
                if (!state.unchanged.hasExpired(m_unfinishedWaitMs)) {
                    m_waiting.insert(seen.path);
                    return true;
                }
                chunk.cut = true;
            }
            whole = bytes.size();
        }
        chunk.records = bytes.left(whole);
        // Each chunk reads alone, as the journal replays it after a stop: one that starts past
        // the file's title line says it again.
        if (!chunk.cut && from > 0)
            chunk.title = titleOf(file, state);
        chunk.progress = state.progress;
        chunk.progress.position = from + whole;
        chunk.progress.ending = endingHash(file, chunk.progress.position);
        if (!deliver(chunk))
            return false;
        state.progress = chunk.progress;
        state.progress.movedFrom.clear();
    }
    return true;
}

// Whether the file is another than the one read up to the stored position, and must be read
// from its start: cut short, or rewritten in place (or its inode taken by another file).
bool FolderInput::startsOver(QFile &file, FileState &state, qint64 size)
{
    FileProgress &progress = state.progress;
    if (progress.position == 0)
        return false;
    QString why;
    if (size < progress.position)
        why = QStringLiteral("ficou menor do que o já lido");
    else if (endingHash(file, progress.position) != progress.ending)
        why = QStringLiteral("foi reescrito");
    else
        return false;
    emit notice(QStringLiteral("O arquivo %1 %2; ele é lido de novo desde o início.")
                    .arg(progress.path, why));
    progress.position = 0;
    progress.ending.clear();
    return true;
}

QByteArray FolderInput::endingHash(QFile &file, qint64 position)
{
    const qint64 from = std::max<qint64>(0, position - kEndingBytes);
    if (!file.seek(from))
        return {};
    return QCryptographicHash::hash(file.read(position - from), QCryptographicHash::Sha256);
}

// The first line of the file's start that the layout's title pattern matches, with its end.
QByteArray FolderInput::titleOf(QFile &file, FileState &state) const
{
    if (state.titleSought || !m_title.isValid() || m_title.pattern().isEmpty())
        return state.title;
    state.titleSought = true;
    if (!file.seek(0))
        return {};
    const QByteArray start = file.read(kChunkBytes);
    qsizetype lineStart = 0;
    while (lineStart < start.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < start.size() && !m_recordEnd.ends.contains(start[lineEnd]))
            ++lineEnd;
        if (lineEnd == start.size())
            break;
        const QByteArray line = start.mid(lineStart, lineEnd - lineStart + 1);
        if (m_title.match(fromWindows1252(line.trimmed())).hasMatch()) {
            state.title = line;
            break;
        }
        lineStart = lineEnd + 1;
    }
    return state.title;
}
