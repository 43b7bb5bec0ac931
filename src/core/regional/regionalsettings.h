#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

// The user's conventions for writing dates and times, as the exchange's records and the call list
// use them.
struct RegionalSettings
{
    QString shortDateFormat = QStringLiteral("dd/MM/yyyy");
    QChar dateSeparator = u'/';
    QChar timeSeparator = u':';
    QString longTimeFormat = QStringLiteral("HH:mm:ss");
    QString amMarker = QStringLiteral("AM");
    QString pmMarker = QStringLiteral("PM");
    QChar decimalSeparator = u',';

    enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };
    DateOrder dateOrder() const;

    static RegionalSettings fromLocale(const QLocale &locale);
};
