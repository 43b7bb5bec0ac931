#pragma once

#include "tariff/pricing.h"

#include <vector>

class CallStore;

// The dated tariffs, Tarifas: each class's rows by date.
class TariffTable
{
public:
    explicit TariffTable(CallStore &store) : m_store(store) {}

    std::vector<Tariff> tariffs();
    // All or nothing: a row of the same class and date is replaced, a new one added. Returns
    // how many were new.
    int importTariffs(const std::vector<Tariff> &tariffs);
    void removeTariff(CallClass callClass, QDate from);

private:
    CallStore &m_store;
};
