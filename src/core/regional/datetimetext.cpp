/*
 * Reads dates and times written in regional form, widens short years, and writes a month and year
 * in Portuguese. Both parsers walk the text once from left to right with a small cursor, each step
 * consuming what it expects or telling that it is not there. A result comes only when the whole
 * text is used up and the calendar or the clock accepts the values; otherwise it is nullopt, with
 * no word on which part failed.
 */
#include "regional/datetimetext.h"

#include <QLocale>

namespace {

// Holds a view, so the text must outlive the scanner. A step that does not match moves past blanks
// at most, which lets callers try one symbol after another at the same place.
class Scanner
{
public:
    explicit Scanner(QStringView text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == u' ')
            ++m_pos;
    }

    struct Number
    {
        int value = 0;
        // Counts leading zeros, which the value loses: as a year, 24 has two digits and is
        // expanded, while 0024 has four and stays year 24.
        int digits = 0;
    };

    // A number stops growing once it reaches 1000: the digit after that is left unread.
    std::optional<Number> number()
    {
        skipBlanks();
        Number n;
        qsizetype i = m_pos;
        // The limit is tested before each digit: 2024 is read whole because 202 is still below it,
        // while 12345 gives 1234 and leaves the 5. The value thus never passes 9999.
        while (i < m_text.size() && m_text[i] >= u'0' && m_text[i] <= u'9' && n.value < 1000) {
            n.value = n.value * 10 + (m_text[i].unicode() - u'0');
            ++i;
        }
        if (i == m_pos)
            return std::nullopt;
        n.digits = int(i - m_pos);
        m_pos = i;
        return n;
    }

    bool character(QChar c)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool word(QStringView symbol)
    {
        // Any text starts with the empty string, so an empty marker would match everywhere;
        // front() below also needs a character.
        if (symbol.isEmpty())
            return false;
        skipBlanks();
        // A digit folds to no other character: a time's digits end the comparison at once.
        if (m_pos < m_text.size() && m_text[m_pos].isDigit() && m_text[m_pos] != symbol.front())
            return false;
        if (m_text.mid(m_pos).startsWith(symbol, Qt::CaseInsensitive)) {
            m_pos += symbol.size();
            return true;
        }
        return false;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// 0 for AM, 12 for PM, -1 for neither.
int scanMarker(Scanner &scanner, const RegionalSettings &regional)
{
    // The regional marker and the English one are both accepted, in any case.
    if (scanner.word(regional.amMarker) || scanner.word(u"AM"))
        return 0;
    if (scanner.word(regional.pmMarker) || scanner.word(u"PM"))
        return 12;
    return -1;
}

} // namespace

std::optional<QDate> textToDate(QStringView text, const RegionalSettings &regional, QDate today)
{
    Scanner scanner(text);
    const auto first = scanner.number();
    if (!first || !scanner.character(regional.dateSeparator))
        return std::nullopt;
    const auto second = scanner.number();
    if (!second)
        return std::nullopt;

    // The year only when the text lacks it or gives two digits: finding it costs a calendar's
    // reckoning.
    int year = 0;
    int month = second->value;
    int day = first->value;
    // The separator after the second number either leads to a third or ends the text.
    const auto third = scanner.character(regional.dateSeparator) ? scanner.number() : std::nullopt;
    if (third) {
        Scanner::Number yearNumber;
        switch (regional.dateOrder()) {
        case RegionalSettings::DateOrder::MonthDayYear:
            month = first->value;
            day = second->value;
            yearNumber = *third;
            break;
        case RegionalSettings::DateOrder::DayMonthYear:
            day = first->value;
            month = second->value;
            yearNumber = *third;
            break;
        case RegionalSettings::DateOrder::YearMonthDay:
            yearNumber = *first;
            month = second->value;
            day = third->value;
            break;
        }
        // One digit counts as short too: with today in 2024, 5 becomes 2005.
        year = yearNumber.digits <= 2 ? expandTwoDigitYear(yearNumber.value, today.year())
                                      : yearNumber.value;
        scanner.character(regional.dateSeparator);
    } else {
        year = today.year();
    }
    scanner.skipBlanks();
    // Year 0 comes from 0000, or from an invalid `today`, whose year() is 0. A 29 February written
    // without a year passes only when the current year is a leap year.
    if (!scanner.atEnd() || year < 1 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

std::optional<QTime> textToTime(QStringView text, const RegionalSettings &regional)
{
    Scanner scanner(text);
    int baseHour = scanMarker(scanner, regional);
    const auto hour = scanner.number();
    if (!hour)
        return std::nullopt;
    int hours = hour->value;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
    // Each part is looked for only after the one before it, and a separator with no number behind
    // it makes the whole text unreadable: with a colon as separator, "10" is 10:00:00 but "10:"
    // fails.
    if (scanner.character(regional.timeSeparator)) {
        const auto minute = scanner.number();
        if (!minute)
            return std::nullopt;
        minutes = minute->value;
        if (scanner.character(regional.timeSeparator)) {
            const auto second = scanner.number();
            if (!second)
                return std::nullopt;
            seconds = second->value;
            if (scanner.character(regional.decimalSeparator)) {
                const auto fraction = scanner.number();
                if (!fraction)
                    return std::nullopt;
                milliseconds = fraction->value;
            }
        }
    }
    // A marker found in front is not looked for again, so a second one at the end is left over and
    // the text is refused.
    if (baseHour < 0)
        baseHour = scanMarker(scanner, regional);
    if (baseHour >= 0) {
        if (hours == 0 || hours > 12)
            return std::nullopt;
        // 12 counts as 0 before the base is added: 12:30 AM is 0:30, 12:30 PM is 12:30 and 1:05 PM
        // is 13:05.
        hours = (hours == 12 ? 0 : hours) + baseHour;
    }
    scanner.skipBlanks();
    if (!scanner.atEnd() || !QTime::isValid(hours, minutes, seconds, milliseconds))
        return std::nullopt;
    return QTime(hours, minutes, seconds, milliseconds);
}

// Places the year in the hundred years that start 50 before the current one. For 2024 the window
// opens at 1974: 74 gives 1974, while 73 first gives 1973, falls short and becomes 2073.
int expandTwoDigitYear(int year, int currentYear)
{
    const int centuryBase = currentYear - 50;
    year += centuryBase / 100 * 100;
    if (year < centuryBase)
        year += 100;
    return year;
}

QString monthAndYearText(QDate date)
{
    // The locale is fixed, so the month's name does not follow the system's language; the quotes
    // keep the d of "de" from being read as the day.
    return QLocale(QLocale::Portuguese, QLocale::Brazil)
        .toString(date, QStringLiteral("MMMM 'de' yyyy"));
}
