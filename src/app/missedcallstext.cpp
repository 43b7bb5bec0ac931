/*
 * Words the missed calls of a filter from a single query: the figures are read once, added up for
 * the opening sentence, then regrouped by department and extension from the same list. The total
 * and the group lines share countsText, so they read alike.
 */
#include "missedcallstext.h"

#include "call/duration.h"
#include "store/callquery.h"

namespace {

QString countsText(const CallQuery::MissedFigures &figures)
{
    // Without a mean the bracketed part is left out.
    const std::optional<qint64> mean = figures.meanReturnSeconds();
    return QStringLiteral("%1 perdidas, %2 retornadas%3, %4 não retornadas")
        .arg(figures.missed)
        .arg(figures.returned)
        .arg(mean ? QStringLiteral(" (em média em %1)").arg(durationText(*mean)) : QString())
        .arg(figures.notReturned());
}

} // namespace

QString missedCallsText(CallStore &store, const CallFilter &filter, bool byDepartment)
{
    const QList<CallQuery::MissedFigures> figures = CallQuery(store, filter).missedPerExtension();
    // Seconds are summed rather than means averaged: one return in 10 s and three in 90 s make 100
    // s over 4, a mean of 25 s, not 20.
    CallQuery::MissedFigures total;
    for (const CallQuery::MissedFigures &each : figures) {
        total.missed += each.missed;
        total.returned += each.returned;
        total.returnSeconds += each.returnSeconds;
    }
    QString text = QStringLiteral("Chamadas perdidas: ") + countsText(total) + u'.';
    // With no figures the zero total stands alone, without empty headings.
    if (figures.isEmpty())
        return text;
    if (byDepartment) {
        text += QStringLiteral("\nPor setor:");
        for (const CallQuery::MissedFigures &each : CallQuery::missedByDepartment(figures)) {
            text += QStringLiteral("\n  %1: %2")
                        .arg(each.setor.isEmpty() ? QStringLiteral("(sem setor)") : each.setor,
                             countsText(each));
        }
    }
    text += QStringLiteral("\nPor ramal:");
    for (const CallQuery::MissedFigures &each : CallQuery::missedByExtension(figures)) {
        text += QStringLiteral("\n  %1%2: %3")
                    .arg(each.ramal.isEmpty() ? QStringLiteral("(sem ramal)") : each.ramal,
                         each.nome.isEmpty() ? QString() : u' ' + each.nome, countsText(each));
    }
    return text;
}
