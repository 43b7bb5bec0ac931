#pragma once

#include <QString>

// A place in the raw journal: a day's file and a byte offset in it.
struct JournalPosition
{
    QString file;
    qint64 offset = 0;

    bool isNull() const { return file.isEmpty(); }
    JournalPosition advancedBy(qint64 bytes) const { return {file, offset + bytes}; }
    friend bool operator==(const JournalPosition &, const JournalPosition &) = default;
};
