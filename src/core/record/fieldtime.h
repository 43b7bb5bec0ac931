#pragma once

#include "record/recordlayout.h"
#include "regional/regionalsettings.h"

#include <optional>
#include <QDate>
#include <QString>
#include <QTime>
#include <utility>

// Dates and times as a layout's fields print them, read with Qt formats or the regional rules.

using Moment = std::pair<QDate, QTime>;

// The date and time a date or time field gives, read with a Qt format: a date-only format
// gives midnight, a time-only one the first of January 1900; read without the local zone. A
// date printed without its year is in the latest year that does not put it after `today` (or
// after tomorrow, for an exchange's clock a little ahead).
std::optional<Moment> readMoment(const QString &text, const QString &format, QDate today);
// Dates and times as seconds since 1970 in UTC; read as the PC's local time. 0 is no moment.
inline const QString kEpochFormat = QStringLiteral("epoch");
std::optional<QDate> readDate(const QString &text, const QString &format,
                              const RegionalSettings &regional, QDate today);
// A format with an AM/PM slot reads the 12-hour clock and, with the slot blank, the 24-hour one.
std::optional<QTime> readTime(const QString &text, const QString &format,
                              const RegionalSettings &regional, QDate today);
// Whether a format reads a date with a time (MMddHHmmss), not a duration.
bool isMomentFormat(const QString &format);
// Whether the format's year comes before its day and month.
bool yearFirst(const QString &format);
// The format with its day and month in `order`; a year-first format is left as it is.
QString orderedDate(const QString &format, DateOrder order);
