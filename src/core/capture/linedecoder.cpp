#include "capture/linedecoder.h"

#include "record/windows1252.h"

std::optional<CaptureOutcome> LineDecoder::decode(const QByteArray &raw, LineAssembler::LineEnd end,
                                                  const QDateTime &now,
                                                  QList<Notice> &notices) const
{
    const QString line = fromWindows1252(raw);
    if (end == LineAssembler::LineEnd::Overflow) {
        const QString reason = QStringLiteral("Linha sem %1 com mais de %2 caracteres")
                                   .arg(recordEndName(m_layout.recordEnd))
                                   .arg(LineAssembler::kMaxLineLength);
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
