#pragma once

#include "input/recordframer.h"
#include "record/recordlayout.h"
#include "regional/regionalsettings.h"

#include <optional>
#include <QDate>
#include <QStringList>

// What a layout makes of the lines of a sample or of a live link, a line of text each: the
// call's columns, or why the line is skipped or rejected; then how many of each.
class LayoutCheck
{
public:
    LayoutCheck(const RecordLayout &layout, const RegionalSettings &regional);

    // The lines the bytes finish, described.
    QStringList feed(const QByteArray &bytes);
    // The unfinished line left, if any, described.
    QStringList finish();
    // "Leiaute X: N linhas; C bilhetes, S ignoradas, R rejeitadas.", and the warning when the
    // rejected dates would read with the day and the month the other way round.
    QStringList summary() const;
    // The [Input] dateOrder every record of the sample reads with, when some read only with it
    // and none only with the layout's own order.
    std::optional<DateOrder> suggestedDateOrder() const;

    int calls() const { return m_calls; }

private:
    QString check(const QByteArray &raw, const QString &note);

    RecordLayout m_layout;
    // The layout with day and month the other way round, when its date has both.
    std::optional<RecordLayout> m_otherOrder;
    RegionalSettings m_regional;
    QDate m_today = QDate::currentDate();
    RecordFramer m_framer;
    int m_lines = 0;
    int m_calls = 0;
    int m_skipped = 0;
    int m_rejected = 0;
    int m_otherDateOrder = 0; // rejected, and calls the other way round
    int m_thisDateOrder = 0;  // calls, and rejected the other way round
};
