#pragma once

#include "call/duration.h"
#include "tariff/callclass.h"
#include "tariff/money.h"

#include <optional>
#include <QDate>
#include <vector>

// A class's price from a date on: a price change never rewrites the cost of older calls.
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
int billedSeconds(int durationSeconds, const Tariff &tariff, int freeBelowSeconds);
// The price per minute times the billed time, rounded to the centavo, half up.
Money callCost(int durationSeconds, const Tariff &tariff, int freeBelowSeconds);
// The row for the class in force on the date: the latest that starts on or before it.
std::optional<Tariff> tariffOn(const std::vector<Tariff> &tariffs, CallClass callClass, QDate day);
