#include "input/recordframer.h"

#include <algorithm>

RecordFramer::RecordFramer(const RecordEnd &recordEnd) : m_recordEnd(recordEnd) {}

namespace {

qsizetype firstOf(QByteArrayView bytes, const QByteArray &ends)
{
    if (ends.size() == 1)
        return bytes.indexOf(ends.front());
    const auto found = std::find_first_of(bytes.begin(), bytes.end(), ends.begin(), ends.end());
    return found == bytes.end() ? -1 : found - bytes.begin();
}

} // namespace

void RecordFramer::clear()
{
    m_buffer.clear();
    m_dropped = 0;
    m_lastDropped = 0;
}

void RecordFramer::feed(QByteArrayView chunk, const LineHandler &onLine)
{
    qsizetype start = 0;
    while (start < chunk.size()) {
        const QByteArrayView rest = chunk.sliced(start);
        const qsizetype end = firstOf(rest, m_recordEnd.ends);
        const qsizetype taken = end >= 0 ? end : rest.size();
        const qsizetype room = kMaxLineLength - m_buffer.size();
        m_buffer.append(rest.first(std::min(room, taken)));
        if (taken > room) {
            m_dropped += taken - room;
            m_lastDropped = rest[taken - 1];
        }
        if (end < 0)
            return;
        start += end + 1;
        const char last = m_dropped > 0 ? m_lastDropped : m_buffer.isEmpty() ? 0 : m_buffer.back();
        const bool dropLast = m_recordEnd.dropCarriageReturn && rest[end] == '\n' && last == '\r';
        if (dropLast && m_dropped == 0)
            m_buffer.chop(1);
        LineEnd lineEnd;
        lineEnd.length = m_buffer.size() + std::max<qint64>(m_dropped - (dropLast ? 1 : 0), 0);
        if (lineEnd.length > kMaxLineLength)
            lineEnd.kind = LineEnd::Overflow;
        onLine(m_buffer, start, lineEnd);
        clear();
    }
}

QString RecordFramer::overflowReason(qint64 length, const RecordEnd &recordEnd)
{
    return QStringLiteral("Linha de %1 bytes, mais de %2 sem %3; guardados só os primeiros %2")
        .arg(length)
        .arg(kMaxLineLength)
        .arg(recordEndName(recordEnd));
}
