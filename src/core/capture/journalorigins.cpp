#include "capture/journalorigins.h"

#include "common/durableappend.h"
#include "common/failure.h"
#include "common/privatefiles.h"
#include "common/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <QFile>
#include <QMap>
#include <QUrl>
#include <unistd.h>

namespace {

const QString kSuffix = QStringLiteral(".origens");

QByteArray encoded(const JournalOrigins::Entry &entry)
{
    const auto orDash = [](const QByteArray &bytes) {
        return bytes.isEmpty() ? QByteArray("-") : bytes.toHex();
    };
    return QByteArray::number(entry.start) + ' ' + QByteArray::number(entry.end) + ' ' +
           orDash(entry.digest) + ' ' + entry.file.identity.toUtf8() + ' ' +
           QByteArray::number(entry.file.position) + ' ' + orDash(entry.file.ending) + ' ' +
           QUrl::toPercentEncoding(entry.file.path) + '\n';
}

// Nothing for a line cut short by a stop in the middle of its write.
std::optional<JournalOrigins::Entry> decoded(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 7)
        return std::nullopt;
    const auto fromDash = [](const QByteArray &field) {
        return field == "-" ? QByteArray() : QByteArray::fromHex(field);
    };
    JournalOrigins::Entry entry;
    bool startRead = false;
    bool endRead = false;
    bool positionRead = false;
    entry.start = fields[0].toLongLong(&startRead);
    entry.end = fields[1].toLongLong(&endRead);
    entry.digest = fromDash(fields[2]);
    entry.file.identity = QString::fromUtf8(fields[3]);
    entry.file.position = fields[4].toLongLong(&positionRead);
    entry.file.ending = fromDash(fields[5]);
    entry.file.path = QUrl::fromPercentEncoding(fields[6]);
    if (!startRead || !endRead || !positionRead || entry.start < 0 || entry.end < entry.start ||
        entry.file.path.isEmpty())
        return std::nullopt;
    return entry;
}

QString writeFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("Não foi possível gravar a origem dos bilhetes no diário %1: %2")
        .arg(path, reason);
}

} // namespace

QString JournalOrigins::pathFor(const QString &journalPath)
{
    return journalPath + kSuffix;
}

JournalOrigins::JournalOrigins(const QString &journalPath) : m_path(pathFor(journalPath))
{
    try {
        makePrivateFile(m_path);
    } catch (const Failure &error) {
        throw Failure(writeFailure(m_path, error.message()));
    }
    m_descriptor = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_descriptor < 0)
        throw Failure(writeFailure(m_path, systemReason(errno)));
}

JournalOrigins::~JournalOrigins()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void JournalOrigins::add(const Entry &entry)
{
    // A line left half-written by a failed write is ended before the next one.
    const QByteArray line = (m_torn ? QByteArray("\n") : QByteArray()) + encoded(entry);
    const off_t end = ::lseek(m_descriptor, 0, SEEK_END);
    int failure = end < 0 ? errno : 0;
    bool cutBack = false;
    if (failure == 0)
        failure = appendDurably(m_descriptor, end, line, cutBack);
    m_torn = failure != 0 && !cutBack;
    if (failure != 0)
        throw Failure(writeFailure(m_path, systemReason(failure)));
}

QList<JournalOrigins::Entry> JournalOrigins::read(const QString &journalPath, qint64 journalSize)
{
    QFile file(pathFor(journalPath));
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler a origem dos bilhetes no diário %1: %2")
                          .arg(file.fileName(), systemReason(file.errorString())));
    }
    // Chunks are appended in order, each after the one before: a line whose chunk never reached
    // the journal has its start taken again by the next chunk written.
    QMap<qint64, Entry> byStart;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            break;
        if (const auto entry = decoded(line.chopped(1)))
            byStart.insert(entry->start, *entry);
    }
    QList<Entry> entries;
    qint64 reached = 0;
    for (const Entry &entry : std::as_const(byStart)) {
        if (entry.start < reached || entry.end > journalSize)
            continue;
        entries.append(entry);
        reached = entry.end;
    }
    return entries;
}
