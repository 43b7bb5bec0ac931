#pragma once

#include <optional>
#include <QString>

// A call's duration as the store keeps it, H:MM:SS, and as exchanges print it.

// The seconds of a stored duration, H:MM:SS or M:SS (hours up to six digits); nothing when it
// does not read.
std::optional<int> durationSeconds(const QString &text);
enum class DurationPrecision { Seconds, Minutes };
// Seconds as the store keeps a duration and people read it: H:MM:SS, or H:MM to the nearest
// minute where seconds would be noise (a chart's labels and axis).
QString durationText(qint64 seconds, DurationPrecision precision = DurationPrecision::Seconds);
// The seconds of a duration as an exchange prints it in a layout's format: "seconds", "tenths"
// (a started second counts), "h:mm:ss", "mm:ss", "h:mm'ss" or "m'ss" (the last two with or
// without a closing "); nothing when it does not read.
std::optional<qint64> durationInSeconds(const QString &text, const QString &format);
