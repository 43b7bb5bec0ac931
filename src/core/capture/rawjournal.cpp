#include "capture/rawjournal.h"

#include "capture/journalorigins.h"
#include "common/durableappend.h"
#include "common/failure.h"
#include "common/privatefiles.h"
#include "common/systemerror.h"

#include <cerrno>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <unistd.h>

namespace {

const QString kSuffix = QStringLiteral(".raw");

QString writeFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("Não foi possível gravar o diário de recepção %1: %2").arg(path, reason);
}

// "2026-12-15.raw"
const QString kNamePattern = QStringLiteral("\\d{4}-\\d{2}-\\d{2}\\.raw");

bool isJournalName(const QString &name)
{
    static const QRegularExpression journalName(QRegularExpression::anchoredPattern(kNamePattern));
    return journalName.match(name).hasMatch();
}

} // namespace

RawJournal::RawJournal(const QString &directory) : m_directory(directory) {}

RawJournal::~RawJournal() = default;

QString RawJournal::fileNameFor(QDate day)
{
    return day.toString(Qt::ISODate) + kSuffix;
}

qint64 RawJournal::bytesAfter(const JournalPosition &from) const
{
    qint64 bytes = 0;
    const QDir folder(m_directory);
    for (const QFileInfo &file :
         folder.entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name)) {
        if (!isJournalName(file.fileName()))
            continue;
        if (from.isNull() || file.fileName() > from.file)
            bytes += file.size();
        else if (file.fileName() == from.file)
            bytes += std::max<qint64>(0, file.size() - from.offset);
    }
    return bytes;
}

QStringList RawJournal::removeFilesBefore(const QString &directory, QDate day,
                                          const QStringList &kept)
{
    QStringList removed;
    const QDir folder(directory);
    const QString last = fileNameFor(day);
    for (const QString &name :
         folder.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name)) {
        if (!isJournalName(name))
            continue;
        if (name >= last)
            break;
        if (kept.contains(name))
            continue;
        const QString path = folder.filePath(name);
        for (const QString &each : {path, JournalOrigins::pathFor(path)}) {
            QFile file(each);
            if (!file.remove() && file.exists()) {
                throw Failure(QStringLiteral("Não foi possível apagar o diário de recepção %1: %2")
                                  .arg(file.fileName(), systemReason(file.errorString())));
            }
        }
        removed << name;
    }
    return removed;
}

void RawJournal::openFileFor(QDate day)
{
    const QString name = fileNameFor(day);
    if (m_file && m_fileName == name)
        return;
    const QString path = QDir(m_directory).filePath(name);
    try {
        makePrivateFolder(m_directory);
        makePrivateFile(path);
    } catch (const Failure &error) {
        throw Failure(writeFailure(path, error.message()));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw Failure(writeFailure(path, systemReason(file->errorString())));
    m_file = std::move(file);
    m_origins.reset();
    m_fileName = name;
}

JournalPosition RawJournal::append(QByteArrayView bytes, QDate day, const FileProgress *origin)
{
    openFileFor(day);
    const int fd = m_file->handle();
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const JournalPosition start{m_fileName, qint64(end)};
    int failure = end < 0 ? errno : 0;
    if (failure == 0 && origin) {
        if (!m_origins)
            m_origins = std::make_unique<JournalOrigins>(m_file->fileName());
        m_origins->add({qint64(end), qint64(end) + bytes.size(),
                        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), *origin});
    }
    bool cutBack = true;
    if (failure == 0)
        failure = appendDurably(fd, end, bytes, cutBack);
    if (failure != 0) {
        // A torn write would glue its bytes to the next record: the file goes back to its last
        // whole length, and the bytes are written again later.
        if (!cutBack)
            m_file.reset();
        throw Failure(writeFailure(QDir(m_directory).filePath(m_fileName), systemReason(failure)));
    }
    return start;
}

void RawJournal::readFrom(const JournalPosition &from, const ChunkHandler &onChunk,
                          qint64 chunkSize) const
{
    const QStringList names =
        QDir(m_directory).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!from.isNull() && name < from.file)
            continue;
        const qint64 offset = (name == from.file) ? from.offset : 0;
        readFile(QDir(m_directory).filePath(name), {name, offset}, onChunk, chunkSize);
    }
}

void RawJournal::replayFrom(const JournalPosition &from, const OriginChunkHandler &onChunk) const
{
    const QStringList names =
        QDir(m_directory).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!from.isNull() && name < from.file)
            continue;
        replayFile(name, name == from.file ? from.offset : 0, onChunk);
    }
}

// The bytes between origins in chunks as readFrom hands them, each origin's bytes whole.
void RawJournal::replayFile(const QString &name, qint64 offset,
                            const OriginChunkHandler &onChunk) const
{
    const QString path = QDir(m_directory).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler o diário de recepção %1: %2")
                          .arg(path, file.errorString()));
    }
    const qint64 size = file.size();
    const auto readUpTo = [&](qint64 end, const FileProgress *origin) {
        if (!file.seek(offset)) {
            throw Failure(QStringLiteral("Não foi possível ler o diário de recepção %1: %2")
                              .arg(path, file.errorString()));
        }
        while (offset < end) {
            const QByteArray chunk =
                file.read(origin ? end - offset : std::min<qint64>(64 * 1024, end - offset));
            if (chunk.isEmpty())
                return false;
            onChunk(chunk, {name, offset}, origin);
            offset += chunk.size();
        }
        return true;
    };
    for (const JournalOrigins::Entry &entry : JournalOrigins::read(path, size)) {
        if (entry.start < offset)
            continue;
        if (!readUpTo(entry.start, nullptr))
            return;
        if (!file.seek(offset))
            return;
        // An origin whose bytes differ from those it was written for is none.
        const QByteArray bytes = file.read(entry.end - entry.start);
        const bool whole =
            bytes.size() == entry.end - entry.start &&
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) == entry.digest;
        if (!whole) {
            if (!readUpTo(entry.end, nullptr))
                return;
            continue;
        }
        onChunk(bytes, {name, offset}, &entry.file);
        offset = entry.end;
    }
    readUpTo(size, nullptr);
}

void RawJournal::readFile(const QString &path, const JournalPosition &from,
                          const ChunkHandler &onChunk, qint64 chunkSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from.offset)) {
        throw Failure(QStringLiteral("Não foi possível ler o diário de recepção %1: %2")
                          .arg(path, file.errorString()));
    }
    qint64 offset = from.offset;
    for (QByteArray chunk = file.read(chunkSize); !chunk.isEmpty(); chunk = file.read(chunkSize)) {
        onChunk(chunk, JournalPosition{from.file, offset});
        offset += chunk.size();
    }
}

namespace {

// Whether the two files hold the same bytes as far as the shorter one goes.
bool samePrefix(QFile &copy, const QString &journalPath)
{
    QFile journal(journalPath);
    if (!journal.open(QIODevice::ReadOnly) || journal.size() == 0 || !copy.seek(0))
        return false;
    constexpr qint64 kChunk = 64 * 1024;
    for (;;) {
        const QByteArray theirs = journal.read(kChunk);
        const QByteArray ours = copy.read(kChunk);
        const qsizetype common = std::min(theirs.size(), ours.size());
        if (common == 0)
            return true;
        if (QByteArrayView(theirs).first(common) != QByteArrayView(ours).first(common))
            return false;
        if (theirs.size() != ours.size())
            return true;
    }
}

} // namespace

JournalCopy RawJournal::identify(const QString &path) const
{
    QFile copy(path);
    if (!copy.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler o diário de recepção %1: %2")
                          .arg(path, systemReason(copy.errorString())));
    }
    if (copy.size() > 0) {
        const QDir directory(m_directory);
        for (const QString &name :
             directory.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name)) {
            const QString journalPath = directory.filePath(name);
            if (QFileInfo(journalPath).canonicalFilePath() != QFileInfo(path).canonicalFilePath() &&
                !samePrefix(copy, journalPath))
                continue;
            return {name, QFileInfo(journalPath).size()};
        }
    }
    static const QRegularExpression journalName(kNamePattern);
    const QRegularExpressionMatch named = journalName.match(QFileInfo(path).fileName());
    return {named.hasMatch() ? named.captured() : QString(), 0};
}
