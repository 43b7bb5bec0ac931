#pragma once

#include "call/fileprogress.h"
#include "call/journalposition.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>

// Which journal file another file is (a copy of).
struct JournalCopy
{
    QString name;          // the journal file's name; empty when unknown
    qint64 liveLength = 0; // how much of it this journal holds: 0 when it holds none of it
};

class JournalOrigins;

// Every byte received from the exchange, appended as it arrives, one file a day. Nothing is
// removed from it but the days a purge of old calls takes away.
class RawJournal
{
public:
    explicit RawJournal(const QString &directory);
    ~RawJournal();

    const QString &directory() const { return m_directory; }

    // Appends the bytes to the file of that day and waits until they are on disk; returns where
    // they start. Bytes read from a file of records name it as their origin: the journal keeps
    // which file and how far into it they reach beside the day's file, so that a restart stores
    // them with their file's progress. Throws Failure.
    JournalPosition append(QByteArrayView bytes, QDate day, const FileProgress *origin = nullptr);

    using ChunkHandler = std::function<void(const QByteArray &chunk, const JournalPosition &start)>;
    // Hands over everything after `from` in order, in chunks; from a null position, everything.
    // Throws Failure.
    void readFrom(const JournalPosition &from, const ChunkHandler &onChunk,
                  qint64 chunkSize = 64 * 1024) const;
    // The same, each chunk with the file it was read from, if any: the bytes of one origin come
    // as one chunk of their own.
    using OriginChunkHandler = std::function<void(
        const QByteArray &chunk, const JournalPosition &start, const FileProgress *origin)>;
    void replayFrom(const JournalPosition &from, const OriginChunkHandler &onChunk) const;

    // Hands over a journal file from an offset, its chunks placed as `from.file`.
    static void readFile(const QString &path, const JournalPosition &from,
                         const ChunkHandler &onChunk, qint64 chunkSize = 64 * 1024);

    static QString fileNameFor(QDate day);
    // How many bytes the journal holds after `from`; from a null position, all of them.
    qint64 bytesAfter(const JournalPosition &from) const;
    // Removes the files of the days before `day`, except those named in `kept`; returns the
    // names removed. Throws Failure for a file that cannot be removed.
    static QStringList removeFilesBefore(const QString &directory, QDate day,
                                         const QStringList &kept);

    // A file whose bytes agree with one of this journal's files as far as both go is a copy of
    // it, whatever its name; otherwise a name holding a journal file's name ("2026-12-15.raw.bak")
    // says which it is. Throws Failure when the file cannot be read.
    JournalCopy identify(const QString &path) const;

private:
    void openFileFor(QDate day);
    void replayFile(const QString &name, qint64 offset, const OriginChunkHandler &onChunk) const;

    QString m_directory;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<JournalOrigins> m_origins;
    QString m_fileName;
};
