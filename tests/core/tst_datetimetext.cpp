/*
 * Runs textToDate() and textToTime() over tables of texts and checks which value each gives, or
 * that it is refused. Both return an optional, which the tests turn into an invalid QDate or QTime
 * when empty, so a row that expects a default-constructed value expects a refusal. Dates depend on
 * the order and separator in RegionalSettings and on a fixed current day; times depend on the
 * separators and the AM and PM markers. The last test checks the settings derived from named
 * locales.
 */
#include "regional/datetimetext.h"

#include <QTest>

// Dates and times as the exchange writes them, read under the user's regional settings.
class TestDateTimeText : public QObject
{
    Q_OBJECT
private slots:
    void dates_data();
    void dates();
    void times_data();
    void times();
    void settingsFromLocale();
};

namespace {

// Fixed so that the rows do not age: 2026 is the year given to dates without one and the centre of
// the two-digit window, 1976 to 2075. Changing it moves the expected years below.
const QDate kToday(2026, 12, 15);

// Sets only what reading a date needs here; the other settings keep their defaults.
RegionalSettings regional(const QString &shortDateFormat, QChar dateSeparator = u'/')
{
    RegionalSettings settings;
    settings.shortDateFormat = shortDateFormat;
    settings.dateSeparator = dateSeparator;
    return settings;
}

} // namespace

void TestDateTimeText::dates_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid: the conversion fails

    const QString dmy = QStringLiteral("dd/MM/yyyy");
    const QString mdy = QStringLiteral("M/d/yy");
    const QString ymd = QStringLiteral("yyyy-MM-dd");
    // Three numbers, in the order of the first of d, m and y in the format.
    QTest::newRow("dmy") << dmy << "15/12/26" << QDate(2026, 12, 15);
    QTest::newRow("mdy") << mdy << "12/15/26" << QDate(2026, 12, 15);
    QTest::newRow("ymd") << ymd << "26/12/15" << QDate(2026, 12, 15);
    // With no d, m or y to set the order, 12 is read as the month and 15 as the day.
    QTest::newRow("no letter: month first") << "--"
                                            << "12/15/2026" << QDate(2026, 12, 15);
    QTest::newRow("upper-case letters") << "DD/MM/YYYY"
                                        << "15/12/26" << QDate(2026, 12, 15);
    // Two-digit years lie from 50 years before the current year to 49 after it.
    QTest::newRow("window low edge") << dmy << "01/01/76" << QDate(1976, 1, 1);
    // 75 becomes 2075, 49 years ahead; 1975 would be 51 years back, outside the window.
    QTest::newRow("window high edge") << dmy << "01/01/75" << QDate(2075, 1, 1);
    QTest::newRow("one-digit year") << dmy << "01/01/5" << QDate(2005, 1, 1);
    // Three digits bypass the window even though their value is below 100: the year is 26, not
    // 2026.
    QTest::newRow("zero-padded year taken as written") << dmy << "01/01/026" << QDate(26, 1, 1);
    QTest::newRow("four-digit year") << dmy << "01/01/1999" << QDate(1999, 1, 1);
    // Two numbers: day and month in that order, in the current year.
    QTest::newRow("day and month") << dmy << "3/4" << QDate(2026, 4, 3);
    // The month-first format does not apply to two numbers: 3/4 is still 3 April.
    QTest::newRow("day and month under mdy") << mdy << "3/4" << QDate(2026, 4, 3);
    // A lone day is refused rather than completed with the current month.
    QTest::newRow("single number") << dmy << "15" << QDate();
    // Blanks, separators and what must be consumed.
    QTest::newRow("blanks everywhere") << dmy << " 15 / 12 / 26 " << QDate(2026, 12, 15);
    QTest::newRow("trailing separator") << dmy << "15/12/26/" << QDate(2026, 12, 15);
    QTest::newRow("trailing separator, two numbers") << dmy << "15/12/" << QDate(2026, 12, 15);
    // One separator may be left at the end; the second remains unread and the text is refused.
    QTest::newRow("two trailing separators") << dmy << "15/12/26//" << QDate();
    QTest::newRow("tab is not a blank") << dmy << "15/12/26\t" << QDate();
    QTest::newRow("other separator") << dmy << "15.12.26" << QDate();
    QTest::newRow("dot separator configured") << "dd.MM.yyyy"
                                              << "15.12.26" << QDate(2026, 12, 15);
    QTest::newRow("trailing text") << dmy << "15/12/26x" << QDate();
    QTest::newRow("empty") << dmy << "" << QDate();
    // Unlike "15/12/", something other than blanks follows the second separator, so a third number
    // is required.
    QTest::newRow("missing third number") << dmy << "15/12/ /" << QDate();
    // A number stops at 1000: the next digit is left over and the text is not consumed.
    QTest::newRow("year 9999") << dmy << "31/12/9999" << QDate(9999, 12, 31);
    // Reading stops at 2026, which has reached 1000, and the final 1 is left over.
    QTest::newRow("five-digit year") << dmy << "01/01/20261" << QDate();
    // Zeros do not bring the value nearer to 1000, so all four digits are read and give day 1.
    QTest::newRow("leading zeros count") << dmy << "0001/01/2026" << QDate(2026, 1, 1);
    // Calendar validity.
    QTest::newRow("day 32") << dmy << "32/12/26" << QDate();
    QTest::newRow("month 13") << dmy << "15/13/26" << QDate();
    QTest::newRow("29 February, leap year") << dmy << "29/02/28" << QDate(2028, 2, 29);
    QTest::newRow("29 February, common year") << dmy << "29/02/27" << QDate();
    // Three digits are taken as written, and QDate has no year 0.
    QTest::newRow("year zero") << dmy << "01/01/000" << QDate();
}

void TestDateTimeText::dates()
{
    QFETCH(QString, format);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    // The separator follows the format of the row, so a row in the dotted format is read with a
    // dot and the others with a slash.
    const auto date =
        textToDate(text, regional(format, format.contains(u'.') ? u'.' : u'/'), kToday);
    QCOMPARE(date.value_or(QDate()), expected);
}

void TestDateTimeText::times_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("expected");

    QTest::newRow("hh:mm:ss") << "14:35:20" << QTime(14, 35, 20);
    QTest::newRow("leading blank from the record") << " 14:35:20" << QTime(14, 35, 20);
    QTest::newRow("blanks around parts") << " 14 : 35 : 20 " << QTime(14, 35, 20);
    QTest::newRow("hours only") << "7" << QTime(7, 0);
    QTest::newRow("hours and minutes") << "7:05" << QTime(7, 5);
    QTest::newRow("milliseconds") << "14:35:20,250" << QTime(14, 35, 20, 250);
    // The digits after the comma are a count of milliseconds, not a decimal fraction: 5 ms, not
    // 500.
    QTest::newRow("milliseconds as a number") << "14:35:20,5" << QTime(14, 35, 20, 5);
    QTest::newRow("PM after") << "2:35:20 PM" << QTime(14, 35, 20);
    QTest::newRow("pm lower case") << "2:35 pm" << QTime(14, 35);
    QTest::newRow("AM before") << "AM 11:00" << QTime(11, 0);
    QTest::newRow("12 AM is midnight") << "12:10 AM" << QTime(0, 10);
    QTest::newRow("12 PM is noon") << "12:10 PM" << QTime(12, 10);
    QTest::newRow("regional marker") << "3:00 da tarde" << QTime(15, 0);
    // With a marker the hour must be from 1 to 12, so 13 is refused here and 0 in the next row.
    QTest::newRow("13 with PM") << "13:00 PM" << QTime();
    QTest::newRow("0 with AM") << "0:00 AM" << QTime();
    QTest::newRow("hour 24") << "24:00:00" << QTime();
    QTest::newRow("minute 60") << "10:60" << QTime();
    // A separator promises another number; the trailing one that dates accept is refused in times.
    QTest::newRow("missing minutes") << "10:" << QTime();
    QTest::newRow("trailing text") << "10:00:00x" << QTime();
    QTest::newRow("letter inside") << "1O:00:00" << QTime();
    QTest::newRow("empty") << "" << QTime();
    QTest::newRow("blanks only") << "         " << QTime();
    // A time that lost its last digit still reads as valid, with 2 seconds: the parser cannot tell
    // that the text was cut.
    QTest::newRow("time cut one character early") << "14:35:2 " << QTime(14, 35, 2);
    // A digit too many at the front makes the hour 614, which is out of range.
    QTest::newRow("date character in the time") << "614:35:20" << QTime();
}

void TestDateTimeText::times()
{
    QFETCH(QString, text);
    QFETCH(QTime, expected);
    RegionalSettings settings;
    // Only the PM marker is replaced, and the rows with "PM" pass under it too: the regional
    // marker is accepted besides AM and PM, not instead of them.
    settings.pmMarker = QStringLiteral("da tarde");
    QCOMPARE(textToTime(text, settings).value_or(QTime()), expected);
}

void TestDateTimeText::settingsFromLocale()
{
    // Locales are named rather than taken from the system, so the result does not depend on the
    // machine.
    const RegionalSettings brazil = RegionalSettings::fromLocale(QLocale(QStringLiteral("pt_BR")));
    QCOMPARE(brazil.dateSeparator, QChar(u'/'));
    QCOMPARE(brazil.dateOrder(), RegionalSettings::DateOrder::DayMonthYear);
    QCOMPARE(brazil.timeSeparator, QChar(u':'));
    QCOMPARE(brazil.decimalSeparator, QChar(u','));
    // In Qt's time formats t stands for the time zone, which must not appear in the long time.
    QVERIFY(!brazil.longTimeFormat.contains(u't'));

    const RegionalSettings us = RegionalSettings::fromLocale(QLocale(QStringLiteral("en_US")));
    QCOMPARE(us.dateOrder(), RegionalSettings::DateOrder::MonthDayYear);

    // No locale chosen: numeric dates, as the exchange writes them.
    const RegionalSettings none = RegionalSettings::fromLocale(QLocale::c());
    QCOMPARE(none.dateSeparator, QChar(u'/'));
    QCOMPARE(none.dateOrder(), RegionalSettings::DateOrder::DayMonthYear);
}

QTEST_GUILESS_MAIN(TestDateTimeText)
#include "tst_datetimetext.moc"
