#pragma once

#include "call/callrow.h"
#include "input/recordframer.h"
#include "record/recordlayout.h"
#include "regional/regionalsettings.h"

#include <optional>
#include <QDateTime>
#include <QList>

// What a received line becomes under the station's layout: a call, a rejected line with the
// notice the operator reads, or nothing when the layout skips it.
class LineDecoder
{
public:
    struct Notice
    {
        QString text;
        QString line;
        QString reason;
    };

    LineDecoder(const RecordLayout &layout, const RegionalSettings &regional)
        : m_layout(layout), m_regional(regional)
    {
    }

    const RecordLayout &layout() const { return m_layout; }
    // Nothing for a line the layout skips.
    std::optional<CaptureOutcome> decode(const QByteArray &raw, RecordFramer::LineEnd end,
                                         const QDateTime &now, QList<Notice> &notices) const;

private:
    RecordLayout m_layout;
    RegionalSettings m_regional;
};
