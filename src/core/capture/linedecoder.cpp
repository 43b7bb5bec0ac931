#include "capture/linedecoder.h"

#include "record/windows1252.h"

std::optional<CaptureOutcome> LineDecoder::decode(const QByteArray &raw, LineAssembler::LineEnd end,
                                                  const QDateTime &now,
                                                  QList<Notice> &notices) const
{
    const QString line = fromWindows1252(raw);
    if (end.kind == LineAssembler::LineEnd::Overflow) {
        // Said once for the whole line, however long: its beginning is what tells where it came
        // from.
        const QString reason =
            QStringLiteral("Linha de %1 bytes, mais de %2 sem %3; guardados só os primeiros %2")
                .arg(end.length)
                .arg(LineAssembler::kMaxLineLength)
                .arg(recordEndName(m_layout.recordEnd));
        notices.append({reason, line, reason});
        return RejectedLine{now, line, reason};
    }
    DecodedLine decoded = m_layout.decode(line, m_regional, now.date());
    if (decoded.skipped)
        return std::nullopt;
    if (decoded.call)
        return std::move(*decoded.call);
    notices.append({decoded.notice, line, decoded.reason});
    return RejectedLine{now, line, decoded.reason};
}
