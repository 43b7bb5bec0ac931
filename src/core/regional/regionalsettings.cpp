#include "regional/regionalsettings.h"

namespace {

QChar firstSeparator(const QString &format, QChar fallback)
{
    for (QChar c : format) {
        if (!c.isLetter() && !c.isSpace() && c != u'\'')
            return c;
    }
    return fallback;
}

// Qt's long time formats end with the time zone ("HH:mm:ss t"); a call's time has none.
QString withoutTimeZone(QString format)
{
    format.remove(u't');
    return format.trimmed();
}

} // namespace

RegionalSettings::DateOrder RegionalSettings::dateOrder() const
{
    for (QChar c : shortDateFormat) {
        switch (c.toLower().unicode()) {
        case u'd':
            return DateOrder::DayMonthYear;
        case u'm':
            return DateOrder::MonthDayYear;
        case u'y':
            return DateOrder::YearMonthDay;
        default:
            break;
        }
    }
    return DateOrder::MonthDayYear;
}

RegionalSettings RegionalSettings::fromLocale(const QLocale &locale)
{
    RegionalSettings settings;
    // The C locale writes months by name; with no locale chosen the numeric conventions of the
    // interface's language apply.
    if (locale.language() == QLocale::C)
        return settings;

    settings.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    settings.dateSeparator = firstSeparator(settings.shortDateFormat, u'/');
    settings.longTimeFormat = withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    settings.timeSeparator = firstSeparator(settings.longTimeFormat, u':');
    settings.amMarker = locale.amText();
    settings.pmMarker = locale.pmText();
    const QString decimal = locale.decimalPoint();
    settings.decimalSeparator = decimal.isEmpty() ? QChar(u'.') : decimal.front();
    return settings;
}
