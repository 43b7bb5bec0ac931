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
