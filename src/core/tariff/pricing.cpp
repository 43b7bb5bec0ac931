#include "tariff/pricing.h"

QString perMinuteFault(Money perMinute)
{
    if (perMinute.units() < 0)
        return QStringLiteral("é negativo");
    if (perMinute.units() > kMaxPerMinuteUnits)
        return QStringLiteral("passa de %1").arg(Money::fromUnits(kMaxPerMinuteUnits).toMoneyText());
    return {};
}

qint64 billedSeconds(int durationSeconds, const Tariff &tariff, int freeBelowSeconds)
{
    if (durationSeconds < freeBelowSeconds || durationSeconds <= 0)
        return 0;
    if (durationSeconds <= tariff.minimumSeconds || tariff.incrementSeconds <= 0)
        return std::max(durationSeconds, tariff.minimumSeconds);
    // In 64 bits: an increment near the largest int would wrap in 32.
    const qint64 beyond = qint64(durationSeconds) - tariff.minimumSeconds;
    const qint64 increments = (beyond + tariff.incrementSeconds - 1) / tariff.incrementSeconds;
    return tariff.minimumSeconds + increments * tariff.incrementSeconds;
}

std::optional<Money> callCost(int durationSeconds, const Tariff &tariff, int freeBelowSeconds)
{
    const qint64 billed = billedSeconds(durationSeconds, tariff, freeBelowSeconds);
    // Units of a ten-thousandth of a real, per minute, times seconds over 60: rounded to whole
    // centavos (100 units), half up, in integers; nothing when that does not fit.
    qint64 numerator = 0;
    if (qMulOverflow(tariff.perMinute.units(), billed, &numerator) ||
        qMulOverflow(numerator, qint64(2), &numerator) || numerator < 0)
        return std::nullopt;
    const qint64 denominator = 60 * 100;
    return Money::fromCentavos((numerator + denominator) / (2 * denominator));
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
