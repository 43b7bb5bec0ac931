#pragma once

#include "tariff/pricing.h"

#include <QStringList>

// The site's pricing settings: [Tariff] exitPrefix, areaCode, outgoingTypes, freeBelowSeconds.
struct TariffSettings
{
    DialPlan plan;
    QStringList outgoingTypes; // empty: every call is priced
    int freeBelowSeconds = 3;

    // Without the site's area code calls are stored unclassified.
    bool classifies() const { return plan.areaCode.size() == 2; }
};

// A call's class and cost: an incoming call is ENTRADA and an internal one INTERNA, both free;
// otherwise no class when the site's area code is not set; no cost when the call is not
// outgoing, its duration does not read, or no tariff of its class is in force on its date.
// OUTROS costs nothing, and GRATUITA and A_COBRAR nothing without a tariff of their own.
inline constexpr QStringView kIncomingClass = u"ENTRADA";
inline constexpr QStringView kInternalClass = u"INTERNA";

struct Rating
{
    QString callClass;
    std::optional<Money> cost;
};

class CallPricer
{
public:
    CallPricer() = default;
    CallPricer(TariffSettings settings, std::vector<Tariff> tariffs);

    const TariffSettings &settings() const { return m_settings; }
    void setTariffs(std::vector<Tariff> tariffs) { m_tariffs = std::move(tariffs); }
    // `direcao` as the calls table keeps it: a call of unknown direction is priced as outgoing.
    Rating rate(const QString &numeroDisc, const QString &duracao, QDate day,
                const QString &tipoChamada, QStringView direcao = {}) const;

private:
    TariffSettings m_settings;
    std::vector<Tariff> m_tariffs;
};
