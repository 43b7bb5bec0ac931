#include "tariff/pricing.h"

int billedSeconds(int durationSeconds, const Tariff &tariff, int freeBelowSeconds)
{
    if (durationSeconds < freeBelowSeconds || durationSeconds <= 0)
        return 0;
    if (durationSeconds <= tariff.minimumSeconds || tariff.incrementSeconds <= 0)
        return std::max(durationSeconds, tariff.minimumSeconds);
    const int beyond = durationSeconds - tariff.minimumSeconds;
    const int increments = (beyond + tariff.incrementSeconds - 1) / tariff.incrementSeconds;
    return tariff.minimumSeconds + increments * tariff.incrementSeconds;
}

Money callCost(int durationSeconds, const Tariff &tariff, int freeBelowSeconds)
{
    const qint64 billed = billedSeconds(durationSeconds, tariff, freeBelowSeconds);
    // Units of a ten-thousandth of a real, per minute, times seconds over 60: rounded to whole
    // centavos (100 units), half up, in integers.
    const qint64 numerator = tariff.perMinute.units() * billed;
    const qint64 denominator = 60 * 100;
    return Money::fromCentavos((2 * numerator + denominator) / (2 * denominator));
}

std::optional<Tariff> tariffOn(const std::vector<Tariff> &tariffs, CallClass callClass, QDate day)
{
    std::optional<Tariff> found;
    for (const Tariff &tariff : tariffs) {
        if (tariff.callClass != callClass || tariff.from > day)
            continue;
        if (!found || tariff.from > found->from)
            found = tariff;
    }
    return found;
}

std::optional<int> durationSeconds(const QString &text)
{
    // Read by hand: a rating pass reads a million of these.
    const QStringView view = QStringView(text).trimmed();
    int seconds = 0;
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
    return seconds * 60 + part;
}
