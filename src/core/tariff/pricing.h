#pragma once

#include "call/duration.h"
#include "tariff/callclass.h"
#include "tariff/money.h"

#include <optional>
#include <QDate>
#include <vector>

// A class's price from a date on: a price change never rewrites the cost of older calls.
// The largest price a minute and the longest minimum or increment a tariff may have: with
// them a call of any duration the store keeps is priced without overflow.
inline constexpr qint64 kMaxPerMinuteUnits = 100'000'000; // R$ 10.000,0000
inline constexpr int kMaxTariffSeconds = 86'400;

// Why a price a minute cannot be a tariff's ("passa de R$ 10.000,00"); empty when it can.
QString perMinuteFault(Money perMinute);

struct Tariff
{
    CallClass callClass = CallClass::Outros;
    Money perMinute;
    int minimumSeconds = 30;
    int incrementSeconds = 6;
    QDate from;

    friend bool operator==(const Tariff &, const Tariff &) = default;
};

// The seconds a call is billed for: none below `freeBelowSeconds`, otherwise the minimum, plus
// each started increment beyond it.
qint64 billedSeconds(int durationSeconds, const Tariff &tariff, int freeBelowSeconds);
// The price per minute times the billed time, rounded to the centavo, half up; nothing when the
// amount is past what a cost can hold.
std::optional<Money> callCost(int durationSeconds, const Tariff &tariff, int freeBelowSeconds);
// The row for the class in force on the date: the latest that starts on or before it.
std::optional<Tariff> tariffOn(const std::vector<Tariff> &tariffs, CallClass callClass, QDate day);
