#include "capture/linedecoder.h"

#include "record/windows1252.h"

std::optional<CaptureOutcome> LineDecoder::decode(const QByteArray &raw, RecordFramer::LineEnd end,
                                                  const QDateTime &now,
                                                  QList<Notice> &notices) const
{
    const QString line = fromWindows1252(raw);
    if (end.kind == RecordFramer::LineEnd::Overflow) {
        // Said once for the whole line, however long: its beginning is what tells where it came
        // from.
        const QString reason = RecordFramer::overflowReason(end.length, m_layout.recordEnd);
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
