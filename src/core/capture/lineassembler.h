#pragma once

#include "call/recordlimit.h"
#include "record/recordlayout.h"

#include <functional>
#include <QByteArray>
#include <QByteArrayView>

// Collects received characters into lines. With CR (the default) a CR ends a line and every
// other character (LF and NUL included) belongs to it; with LF an LF ends it; with CRLF an LF
// ends it and a CR just before the LF is dropped; with several ends (ETX,LF) any of them ends
// it. What follows the last end waits for the next chunk.
class LineAssembler
{
public:
    static constexpr qsizetype kMaxLineLength = kMaxRecordLength;

    enum class LineEnd {
        RecordEnd,
        Overflow, // kMaxLineLength characters without an end
    };

    // endInChunk: how many bytes of the chunk the line has consumed, its end included.
    using LineHandler =
        std::function<void(const QByteArray &line, qsizetype endInChunk, LineEnd end)>;

    explicit LineAssembler(const RecordEnd &recordEnd = RecordEnd::cr());

    void feed(QByteArrayView chunk, const LineHandler &onLine);
    void clear() { m_buffer.clear(); }
    const QByteArray &pending() const { return m_buffer; }
    const RecordEnd &recordEnd() const { return m_recordEnd; }

private:
    QByteArray m_buffer;
    RecordEnd m_recordEnd;
};
