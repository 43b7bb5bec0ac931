#pragma once

#include "call/recordend.h"
#include "call/recordlimit.h"

#include <functional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Cuts received bytes into records, for every input and for the journal's replay. With CR (the
// default) a CR ends a line and every other character (LF and NUL included) belongs to it; with LF
// an LF ends it; with CRLF an LF ends it and a CR just before the LF is dropped; with several ends
// (ETX,LF) any of them ends it. What follows the last end waits for the next chunk. A line longer
// than kMaxLineLength is handed once, at its end, as its first kMaxLineLength characters and its
// length: a device that sends megabytes without an end costs neither memory nor one rejected line
// per piece.
class RecordFramer
{
public:
    static constexpr qsizetype kMaxLineLength = kMaxRecordLength;

    struct LineEnd
    {
        enum Kind {
            RecordEnd,
            Overflow, // longer than kMaxLineLength: the line is only its beginning
        };
        Kind kind = RecordEnd;
        qint64 length = 0; // of the whole line, its end not counted
    };

    // endInChunk: how many bytes of the chunk the line has consumed, its end included.
    using LineHandler =
        std::function<void(const QByteArray &line, qsizetype endInChunk, LineEnd end)>;

    explicit RecordFramer(const RecordEnd &recordEnd = RecordEnd::cr());

    void feed(QByteArrayView chunk, const LineHandler &onLine);
    void clear();
    // The line so far; only its beginning when it has overflowed.
    const QByteArray &pending() const { return m_buffer; }
    const RecordEnd &recordEnd() const { return m_recordEnd; }
    // Why a line that overflowed is kept only by its beginning, in the same words everywhere.
    static QString overflowReason(qint64 length, const RecordEnd &recordEnd);

private:
    QByteArray m_buffer;
    qint64 m_dropped = 0; // characters of the line beyond m_buffer
    char m_lastDropped = 0;
    RecordEnd m_recordEnd;
};
