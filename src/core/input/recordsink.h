#pragma once

#include "call/fileprogress.h"

#include <QByteArray>
#include <QList>

// Whole records read from a file, or a progress alone, with how far the file has been read.
struct FileChunk
{
    QByteArray title;   // the file's title line, again, when records are read past it
    QByteArray records; // whole records; with `cut`, an unfinished one; may be empty
    FileProgress progress;
    bool cut = false;
};

// Where the folder input hands what it reads: the records and their file's progress are kept
// together, or neither.
class RecordSink
{
public:
    virtual ~RecordSink() = default;
    // False when that cannot be done now (the store or the journal is unavailable): the same
    // bytes are offered again later, from the progress then stored.
    virtual bool takeFileChunk(const FileChunk &chunk) = 0;
    // The files' progress as stored. Throws Failure.
    virtual QList<FileProgress> fileProgress() = 0;
};
