#include "capture/lineassembler.h"

void LineAssembler::feed(QByteArrayView chunk, const LineHandler &onLine)
{
    qsizetype start = 0;
    while (start < chunk.size()) {
        const qsizetype room = kMaxLineLength - m_buffer.size();
        const QByteArrayView window = chunk.sliced(start, std::min(room, chunk.size() - start));
        const qsizetype cr = window.indexOf('\r');
        if (cr >= 0) {
            m_buffer.append(window.first(cr));
            start += cr + 1;
            onLine(m_buffer, start, LineEnd::CarriageReturn);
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
