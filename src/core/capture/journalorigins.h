#pragma once

#include "call/fileprogress.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Which bytes of a journal file were read from a file of records, and how far into that file they
// reach: a line per chunk in a file beside the day's journal file, written and synced before the
// chunk's bytes. A restart that finds a chunk in the journal but not in the store stores it with
// its file's progress, so the file is not read into the store a second time.
class JournalOrigins
{
public:
    struct Entry
    {
        qint64 start = 0; // the chunk's bytes in the journal file
        qint64 end = 0;
        QByteArray digest; // SHA-256 of those bytes
        FileProgress file;
    };

    static QString pathFor(const QString &journalPath);

    // Appends to the origins of that journal file. Throws Failure.
    explicit JournalOrigins(const QString &journalPath);
    ~JournalOrigins();
    // Written and synced when it returns. Throws Failure.
    void add(const Entry &entry);

    // The chunks of the journal file whose bytes are whole in its first `journalSize` bytes, in
    // order. A line written for a chunk that never reached the journal is replaced by the one
    // written for the bytes that took its place, or left out. Throws Failure.
    static QList<Entry> read(const QString &journalPath, qint64 journalSize);

private:
    QString m_path;
    int m_descriptor = -1;
    bool m_torn = false;
};
