#include "capture/rawjournal.h"

#include "common/failure.h"

#include <QDir>
#include <unistd.h>

namespace {

const QString kSuffix = QStringLiteral(".raw");

QString writeFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("Não foi possível gravar o diário de recepção %1: %2").arg(path, reason);
}

} // namespace

RawJournal::RawJournal(const QString &directory) : m_directory(directory) {}

RawJournal::~RawJournal() = default;

QString RawJournal::fileNameFor(QDate day)
{
    return day.toString(Qt::ISODate) + kSuffix;
}

void RawJournal::openFileFor(QDate day)
{
    const QString name = fileNameFor(day);
    if (m_file && m_fileName == name)
        return;
    if (!QDir().mkpath(m_directory))
        throw Failure(writeFailure(m_directory, QStringLiteral("a pasta não pôde ser criada")));
    auto file = std::make_unique<QFile>(QDir(m_directory).filePath(name));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        throw Failure(writeFailure(file->fileName(), file->errorString()));
    m_file = std::move(file);
    m_fileName = name;
}

JournalPosition RawJournal::append(QByteArrayView bytes, QDate day)
{
    openFileFor(day);
    const JournalPosition start{m_fileName, m_file->size()};
    const bool written = m_file->write(bytes.data(), bytes.size()) == bytes.size() &&
                         m_file->flush() && ::fdatasync(m_file->handle()) == 0;
    if (!written) {
        const QString reason = m_file->errorString();
        // Reopen next time, at the real end of what reached the file.
        m_file.reset();
        throw Failure(writeFailure(QDir(m_directory).filePath(m_fileName), reason));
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
