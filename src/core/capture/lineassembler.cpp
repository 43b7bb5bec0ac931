#include "capture/lineassembler.h"

LineAssembler::LineAssembler(RecordEnd recordEnd)
    : m_terminator(recordEnd == RecordEnd::CR ? '\r' : '\n'),
      m_dropCarriageReturn(recordEnd == RecordEnd::CRLF)
{
}

void LineAssembler::feed(QByteArrayView chunk, const LineHandler &onLine)
{
    qsizetype start = 0;
    while (start < chunk.size()) {
        const qsizetype room = kMaxLineLength - m_buffer.size();
        const QByteArrayView window = chunk.sliced(start, std::min(room, chunk.size() - start));
        const qsizetype end = window.indexOf(m_terminator);
        if (end >= 0) {
            m_buffer.append(window.first(end));
            start += end + 1;
            if (m_dropCarriageReturn && m_buffer.endsWith('\r'))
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
