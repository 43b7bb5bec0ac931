#include "call/duration.h"

#include <algorithm>
#include <limits>
#include <QList>

namespace {

// Whole numbers separated by `separators`, in order: "1:02:03" with ":" and ":" gives 1, 2, 3.
std::optional<QList<qint64>> numbersBetween(const QString &text, QStringView separators)
{
    QList<qint64> numbers;
    qsizetype from = 0;
    for (qsizetype part = 0; part <= separators.size(); ++part) {
        const qsizetype to =
            part < separators.size() ? text.indexOf(separators[part], from) : text.size();
        if (to < 0)
            return std::nullopt;
        const QStringView digits = QStringView(text).sliced(from, to - from);
        if (digits.isEmpty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        numbers << digits.toLongLong();
        from = to + 1;
    }
    return numbers;
}

} // namespace

std::optional<int> durationSeconds(const QString &text)
{
    // Read by hand: a rating pass reads a million of these.
    const QStringView view = QStringView(text).trimmed();
    qint64 seconds = 0;
    int part = 0;
    int parts = 1;
    int digits = 0;
    for (QChar c : view) {
        if (c == u':') {
            if (digits == 0 || (parts > 1 && part > 59) || ++parts > 3)
                return std::nullopt;
            seconds = seconds * 60 + part;
            part = 0;
            digits = 0;
        } else if (c >= u'0' && c <= u'9') {
            part = part * 10 + (c.unicode() - u'0');
            if (++digits > 6)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (parts < 2 || digits == 0 || part > 59)
        return std::nullopt;
    // Past what the store's seconds hold: no duration at all rather than a wrapped one.
    seconds = seconds * 60 + part;
    if (seconds > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(seconds);
}

QString durationText(qint64 seconds, DurationPrecision precision)
{
    if (precision == DurationPrecision::Minutes) {
        const qint64 minutes = (seconds + 30) / 60;
        return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
    }
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

std::optional<qint64> durationInSeconds(const QString &text, const QString &format)
{
    if (format == u"seconds" || format == u"tenths") {
        const auto numbers = numbersBetween(text, u"");
        if (!numbers)
            return std::nullopt;
        // Tenths of a second: a started second counts, as the exchange's own meter counts it.
        return format == u"seconds" ? numbers->front() : (numbers->front() + 9) / 10;
    }
    const QStringView separators = format == u"mm:ss"     ? QStringView(u":")
                                   : format == u"h:mm'ss" ? QStringView(u":'")
                                   : format == u"m'ss"    ? QStringView(u"'")
                                                          : QStringView(u"::");
    // Some models close the seconds with a second mark: 00:01'02".
    const bool marked = format.contains(u'\'') && text.endsWith(u'"');
    const auto numbers = numbersBetween(marked ? text.chopped(1) : text, separators);
    if (!numbers || numbers->back() > 59 || (numbers->size() == 3 && (*numbers)[1] > 59))
        return std::nullopt;
    qint64 seconds = 0;
    for (const qint64 number : *numbers)
        seconds = seconds * 60 + number;
    return seconds;
}
