#pragma once

#include "regional/regionalsettings.h"

#include <optional>
#include <QDate>
#include <QStringView>
#include <QTime>

// Reading a date or a time of day written under the user's regional settings. Both accept blanks
// (the space character only) around every part and fail unless the whole text is consumed.
std::optional<QDate> textToDate(QStringView text, const RegionalSettings &regional, QDate today);
std::optional<QTime> textToTime(QStringView text, const RegionalSettings &regional);
// A two-digit year placed in the hundred years that start fifty years before the current one.
int expandTwoDigitYear(int year, int currentYear);
// "novembro de 2026".
QString monthAndYearText(QDate date);
