#include "capture/lineassembler.h"

#include <algorithm>

LineAssembler::LineAssembler(const RecordEnd &recordEnd) : m_recordEnd(recordEnd) {}

namespace {

qsizetype firstOf(QByteArrayView bytes, const QByteArray &ends)
{
    if (ends.size() == 1)
        return bytes.indexOf(ends.front());
    const auto found = std::find_first_of(bytes.begin(), bytes.end(), ends.begin(), ends.end());
    return found == bytes.end() ? -1 : found - bytes.begin();
}

} // namespace

void LineAssembler::feed(QByteArrayView chunk, const LineHandler &onLine)
{
    qsizetype start = 0;
    while (start < chunk.size()) {
        const qsizetype room = kMaxLineLength - m_buffer.size();
        const QByteArrayView window = chunk.sliced(start, std::min(room, chunk.size() - start));
        const qsizetype end = firstOf(window, m_recordEnd.ends);
        if (end >= 0) {
            m_buffer.append(window.first(end));
            start += end + 1;
            if (m_recordEnd.dropCarriageReturn && window[end] == '\n' && m_buffer.endsWith('\r'))
                m_buffer.chop(1);
            onLine(m_buffer, start, LineEnd::RecordEnd);
            m_buffer.clear();
            continue;
        }
        m_buffer.append(window);
        start += window.size();
        if (m_buffer.size() == kMaxLineLength) {
            onLine(m_buffer, start, LineEnd::Overflow);
            m_buffer.clear();
        }
    }
}
