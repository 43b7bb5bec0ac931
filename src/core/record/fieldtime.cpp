#include "record/fieldtime.h"

#include "regional/datetimetext.h"

#include <algorithm>
#include <QDateTime>

namespace {

bool hasAnyOf(const QString &format, QStringView letters)
{
    return std::any_of(format.begin(), format.end(), [&](QChar c) { return letters.contains(c); });
}

// A date read with a Qt format. One printed without its year (NEC, Mitel) is read in a leap year,
// so that the 29th of February reads; the year is chosen after.
QDate dateFromString(const QString &text, const QString &format)
{
    if (format.contains(u'y'))
        return QDate::fromString(text, format);
    return QDate::fromString(text + QStringLiteral("|2000"), format + QStringLiteral("|yyyy"));
}

// The year a date printed without one is in: the latest that does not put it after `today` (a
// record of the 31st of December received on the 1st of January is last year's). An exchange's
// clock a little ahead of the PC's at midnight gives tomorrow's date: that is still this year.
QDate inLatestYear(QDate printed, QDate today)
{
    for (int year = today.year() + 1; year > today.year() - 8; --year) {
        const QDate date(year, printed.month(), printed.day());
        if (date.isValid() && date <= today.addDays(1))
            return date;
    }
    return {};
}

// A format of a date and a time as its two halves and what stands between them.
struct MomentFormat
{
    QString first;
    QString between;
    QString second;
};

std::optional<MomentFormat> halves(const QString &format)
{
    auto isDateLetter = [](QChar c) { return c == u'd' || c == u'M' || c == u'y'; };
    auto isTimeLetter = [](QChar c) { return QStringView(u"hHmszaApPt").contains(c); };
    qsizetype firstEnd = -1;
    qsizetype secondStart = -1;
    bool dateFirst = true;
    for (qsizetype at = 0; at < format.size(); ++at) {
        const QChar c = format[at];
        if (!isDateLetter(c) && !isTimeLetter(c))
            continue;
        if (firstEnd < 0)
            dateFirst = isDateLetter(c);
        if (isDateLetter(c) == dateFirst) {
            if (secondStart >= 0)
                return std::nullopt; // the halves are interleaved
            firstEnd = at;
        } else if (secondStart < 0) {
            secondStart = at;
        }
    }
    if (firstEnd < 0 || secondStart < 0)
        return std::nullopt;
    return MomentFormat{format.left(firstEnd + 1),
                        format.mid(firstEnd + 1, secondStart - firstEnd - 1),
                        format.mid(secondStart)};
}

// A date and a time printed together, each half read on its own: read as one they are a moment
// of the local zone, and an hour the zone skipped when summer time began would not read. The
// exchange's clock is the truth.
std::optional<Moment> readDateAndTime(const QString &text, const QString &format)
{
    const auto parts = halves(format);
    if (!parts)
        return std::nullopt;
    qsizetype cut = parts->first.size();
    if (!parts->between.isEmpty()) {
        cut = -1;
        for (qsizetype seen = 0; seen <= parts->first.count(parts->between); ++seen) {
            cut = text.indexOf(parts->between, cut + 1);
            if (cut < 0)
                return std::nullopt;
        }
    }
    const QString firstText = text.left(cut);
    const QString secondText = text.mid(cut + parts->between.size());
    const bool dateFirst = parts->first.contains(u'd') || parts->first.contains(u'M');
    const QDate date = dateFromString(dateFirst ? firstText : secondText,
                                      dateFirst ? parts->first : parts->second);
    const QTime time = QTime::fromString(dateFirst ? secondText : firstText,
                                         dateFirst ? parts->second : parts->first);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return Moment{date, time};
}

// Seconds since 1970 in UTC (Cisco's CDR), as the PC's local time, like every other call's.
std::optional<Moment> fromEpoch(const QString &text)
{
    bool ok = false;
    const qint64 seconds = text.trimmed().toLongLong(&ok);
    if (!ok || seconds <= 0)
        return std::nullopt;
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds);
    return Moment{moment.date(), moment.time()};
}

} // namespace

// The date and time a date or time field gives, read with a Qt format: a date-only format
// gives midnight, a time-only one the first of January 1900. Two-digit years follow the same
// rule as the regional reading; a date without a year is in the latest year not after today.
std::optional<Moment> readMoment(const QString &text, const QString &format, QDate today)
{
    if (format == kEpochFormat)
        return fromEpoch(text);
    const bool hasDate = hasAnyOf(format, u"dMy");
    const bool hasTime = hasAnyOf(format, u"hHmszaAt");
    QDate date(1900, 1, 1);
    QTime time(0, 0);
    if (hasDate && hasTime) {
        const auto both = readDateAndTime(text, format);
        if (!both)
            return std::nullopt;
        std::tie(date, time) = *both;
    } else if (hasDate) {
        date = dateFromString(text, format);
    } else {
        time = QTime::fromString(text, format);
    }
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (hasDate && !format.contains(u'y')) {
        date = inLatestYear(date, today);
        if (!date.isValid())
            return std::nullopt;
    } else if (format.contains(QStringLiteral("yy")) && !format.contains(QStringLiteral("yyyy"))) {
        const int year = expandTwoDigitYear(date.year() % 100, today.year());
        date = QDate(year, date.month(), date.day());
        if (!date.isValid())
            return std::nullopt;
    }
    return Moment{date, time};
}

std::optional<QDate> readDate(const QString &text, const QString &format,
                              const RegionalSettings &regional, QDate today)
{
    if (format == u"regional")
        return textToDate(text, regional, today);

    const auto moment = readMoment(text, format, today);
    return moment ? std::optional(moment->first) : std::nullopt;
}

namespace {

// A clock with an AM/PM slot reads the 12-hour clock ("12:36PM", " 3:04PM") and, with the
// slot left blank, the 24-hour clock ("09:32").
std::optional<QTime> readClock(const QString &text, QString format)
{
    QString time = text;
    time.remove(u' ');
    format.remove(u' ');
    const bool marked = time.endsWith(QStringLiteral("AM"), Qt::CaseInsensitive) ||
                        time.endsWith(QStringLiteral("PM"), Qt::CaseInsensitive);
    // A single-digit hour comes with a blank, trimmed, or nothing before it.
    format.replace(QStringLiteral("hh"), QStringLiteral("h"))
        .replace(QStringLiteral("HH"), QStringLiteral("H"));
    if (marked) {
        format.replace(u'H', u'h');
    } else {
        format.remove(QStringLiteral("AP")).remove(QStringLiteral("ap")).replace(u'h', u'H');
        format = format.trimmed();
    }
    const QTime read = QTime::fromString(time, format);
    return read.isValid() ? std::optional(read) : std::nullopt;
}

} // namespace

std::optional<QTime> readTime(const QString &text, const QString &format,
                              const RegionalSettings &regional, QDate today)
{
    if (format == u"regional")
        return textToTime(text, regional);

    if (format.contains(QStringLiteral("AP"), Qt::CaseInsensitive))
        return readClock(text, format);
    const auto moment = readMoment(text, format, today);
    return moment ? std::optional(moment->second) : std::nullopt;
}

bool isMomentFormat(const QString &format)
{
    return hasAnyOf(format, u"dM") && hasAnyOf(format, u"hH");
}

bool yearFirst(const QString &format)
{
    const qsizetype year = format.indexOf(u'y');
    return year >= 0 && year < format.indexOf(u'd') && year < format.indexOf(u'M');
}

QString orderedDate(const QString &format, DateOrder order)
{
    const qsizetype day = format.indexOf(u'd');
    const qsizetype month = format.indexOf(u'M');
    if (order == DateOrder::AsFormat || day < 0 || month < 0 || yearFirst(format) ||
        (order == DateOrder::DayMonth) == (day < month))
        return format;
    auto runEnd = [&](qsizetype from) {
        qsizetype end = from;
        while (end < format.size() && format[end] == format[from])
            ++end;
        return end;
    };
    const qsizetype first = std::min(day, month);
    const qsizetype second = std::max(day, month);
    const QString firstRun = format.mid(first, runEnd(first) - first);
    const QString secondRun = format.mid(second, runEnd(second) - second);
    return format.left(first) + secondRun + format.mid(runEnd(first), second - runEnd(first)) +
           firstRun + format.mid(runEnd(second));
}

// A record's texts, by place.
