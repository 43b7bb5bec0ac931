#include "tariff/callpricer.h"

#include "call/callrow.h"

CallPricer::CallPricer(TariffSettings settings, std::vector<Tariff> tariffs)
    : m_settings(std::move(settings)), m_tariffs(std::move(tariffs))
{
}

Rating CallPricer::rate(const QString &numeroDisc, const QString &duracao, QDate day,
                        const QString &tipoChamada, QStringView direcao) const
{
    if (direcao == Direction::kIncoming)
        return {kIncomingClass.toString(), Money()};
    if (direcao == Direction::kInternal)
        return {kInternalClass.toString(), Money()};
    if (!m_settings.classifies())
        return {};
    const CallClass callClass = classify(numeroDisc, m_settings.plan);
    Rating rating{classCode(callClass), std::nullopt};
    const bool outgoing = m_settings.outgoingTypes.isEmpty() ||
                          m_settings.outgoingTypes.contains(tipoChamada.trimmed());
    // Free and collect calls cost the caller nothing unless the site prices them.
    const bool freeByDefinition =
        callClass == CallClass::Gratuita || callClass == CallClass::ACobrar;
    if (!outgoing || callClass == CallClass::Outros ||
        (freeByDefinition && !tariffOn(m_tariffs, callClass, day))) {
        rating.cost = Money();
        return rating;
    }
    const std::optional<int> seconds = durationSeconds(duracao);
    const std::optional<Tariff> tariff = tariffOn(m_tariffs, callClass, day);
    if (seconds && tariff)
        rating.cost = callCost(*seconds, *tariff, m_settings.freeBelowSeconds);
    return rating;
}
