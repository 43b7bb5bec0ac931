#pragma once

#include <functional>
#include <QByteArray>
#include <QByteArrayView>

// Collects received characters into lines: a CR ends a line, every other character (LF and NUL
// included) belongs to it. What follows the last CR waits for the next chunk.
class LineAssembler
{
public:
    static constexpr qsizetype kMaxLineLength = 4096;

    enum class LineEnd {
        CarriageReturn,
        Overflow, // kMaxLineLength characters without a CR
    };

    // endInChunk: how many bytes of the chunk the line has consumed, its CR included.
    using LineHandler =
        std::function<void(const QByteArray &line, qsizetype endInChunk, LineEnd end)>;

    void feed(QByteArrayView chunk, const LineHandler &onLine);
    void clear() { m_buffer.clear(); }
    const QByteArray &pending() const { return m_buffer; }

private:
    QByteArray m_buffer;
};
