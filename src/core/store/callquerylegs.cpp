/*
 * Makes whole calls out of legs for the calls view. For rows, the later legs are read into a hash
 * by call key and station, then merged into each first leg, either for a list already read or for
 * every call in turn. For totals and groups, SQL works out what to subtract from figures counted
 * over legs. Each statement repeats the filter's conditions, so the bound values must follow the
 * order of the marks in its text. A single call's legs can also be listed one by one.
 */
#include "store/callquery.h"

#include "call/duration.h"
#include "store/callquerysql.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <QHash>
#include <QSqlQuery>

using namespace CallQuerySql;

namespace {

// The optionals keep "not recorded" apart from zero, which matters when legs are added up.
struct Leg
{
    QString ramal;
    std::optional<qint64> seconds;
    std::optional<qint64> toque;
    std::optional<qint64> custo;
    std::optional<bool> atendida;
};

// A leg whose exchange does not say whether it was answered was when it was talked on.
bool answered(const Leg &leg)
{
    // A recorded answer wins over the time: false with 40 seconds is unanswered, while unset with
    // 40 seconds is answered.
    return leg.atendida.value_or(leg.seconds.value_or(0) > 0);
}

// toLongLong() turns NULL into 0, so NULL has to be caught first.
std::optional<qint64> valueOf(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

// Unknown only when both are: 30 and unknown give 30.
std::optional<qint64> plus(std::optional<qint64> a, std::optional<qint64> b)
{
    return a || b ? std::optional<qint64>(a.value_or(0) + b.value_or(0)) : std::nullopt;
}

// After the later legs' subquery: PostgreSQL would otherwise merge it into the outer query and
// look each leg's first leg up again for every sum that reads it.
QString onceEach(bool postgres)
{
    return postgres ? QStringLiteral(" OFFSET 0") : QString();
}

} // namespace

struct CallQuery::LaterLegs
{
    // Each list is in Perna order, as laterLegs() reads it; addTo() relies on that to tell who
    // answered last.
    QHash<QPair<QString, QString>, QList<Leg>> byCall; // by the call's key and station

    // The call with its later legs: talk and ring times added up, the cost of the outgoing ones
    // (the others cost nothing), answered when any leg was, and who answered and passed it on.
    void addTo(QueriedCall &queried) const
    {
        CallRow &call = queried.call;
        const std::optional<int> talked = durationSeconds(call.duracao);
        const Leg first{call.ramal, talked ? std::optional<qint64>(*talked) : std::nullopt,
                        call.toque ? std::optional<qint64>(*call.toque) : std::nullopt,
                        queried.custo, call.atendida};
        QList<Leg> legs{first};
        // Without a key a call cannot be matched to other legs, so it stays a call of one.
        if (!call.chaveChamada.isEmpty())
            legs += byCall.value({call.chaveChamada, queried.estacao});
        queried.pernas = int(legs.size());
        QStringList answeredBy;
        for (const Leg &leg : legs) {
            if (answered(leg))
                answeredBy << leg.ramal;
        }
        // With nobody answering the index is -1, for which value() gives an empty string.
        queried.atendidaPor = answeredBy.value(answeredBy.size() - 1);
        // A leg the same extension took again (back from hold, a park) passed nothing on.
        queried.transferidaPor.clear();
        // Walks back to the nearest different extension: answered by 201, 202 and 202 gives 202 as
        // the last and 201 as the one before; 202 and 202 alone leave it empty.
        for (qsizetype at = answeredBy.size() - 2; at >= 0; --at) {
            if (answeredBy[at] != queried.atendidaPor) {
                queried.transferidaPor = answeredBy[at];
                break;
            }
        }
        // A lone leg keeps its own duration, ring time and cost, and an unknown answer stays
        // unknown; below, the answer becomes a definite yes or no.
        if (legs.size() == 1)
            return;
        std::optional<qint64> seconds;
        std::optional<qint64> toque;
        std::optional<qint64> custo;
        for (const Leg &leg : legs) {
            seconds = plus(seconds, leg.seconds);
            toque = plus(toque, leg.toque);
            custo = plus(custo, leg.custo);
        }
        if (seconds)
            call.duracao = durationText(int(*seconds));
        if (toque)
            call.toque = int(*toque);
        queried.custo = custo;
        call.atendida = !answeredBy.isEmpty();
    }
};

// The condition is appended after the filter's, so it must begin with " AND" and its values are
// bound last. In the legs view nothing is read, and addTo() then treats each row as a single leg.
CallQuery::LaterLegs CallQuery::laterLegs(const QString &condition,
                                          const QVariantList &conditionValues)
{
    LaterLegs later;
    if (m_filter.view != CallView::Calls)
        return later;
    QVariantList values;
    QString from = fromWhere(false, values, Source::Legs);
    // SQLite would read the period's every leg through its index to find the few later ones;
    // those of some calls are found by their key.
    if (!m_store.isPostgres() && condition.isEmpty()) {
        // The replacement needs fromWhere() to write exactly this text. SQLite refuses a statement
        // whose INDEXED BY index is missing or unusable, so the index must exist under this name.
        from.replace(
            QStringLiteral(" FROM Tbl_Simples c "),
            QStringLiteral(" FROM Tbl_Simples c INDEXED BY Tbl_Simples_Pernas_Seguintes "));
    }
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT c.Chave_Chamada, c.Estacao, c.Ramal, c.Segundos, "
                              "c.Toque, c.Custo, c.Atendida") +
                   from + QStringLiteral(" AND c.Perna > 1") + condition +
                   QStringLiteral(" ORDER BY c.Perna"),
               values + conditionValues, kFailure);
    while (query.next()) {
        later.byCall[{query.value(0).toString(), query.value(1).toString()}].append(
            Leg{query.value(2).toString(), valueOf(query.value(3)), valueOf(query.value(4)),
                valueOf(query.value(5)),
                query.value(6).isNull() ? std::nullopt
                                        : std::optional<bool>(query.value(6).toInt() != 0)});
    }
    return later;
}

// Only the key is asked for in SQL; a leg of another station with the same key may be read too,
// but the hash files it under its own station. Without keys no query runs, as an empty IN () is an
// error in PostgreSQL. The merge still runs for every call, since it also fills in who answered.
void CallQuery::addLaterLegs(QList<QueriedCall> &calls)
{
    QVariantList keys;
    for (const QueriedCall &call : calls) {
        if (!call.call.chaveChamada.isEmpty())
            keys << call.call.chaveChamada;
    }
    const LaterLegs later = keys.isEmpty()
                                ? LaterLegs()
                                : laterLegs(QStringLiteral(" AND c.Chave_Chamada IN (%1)")
                                                .arg(placeholders(int(keys.size()))),
                                            keys);
    for (QueriedCall &call : calls)
        later.addTo(call);
}

QString CallQuery::firstLegNotPicked(QVariantList &values) const
{
    // The inner query's c hides the outer one, so h carries the call into it, and c.Cod = h.Cod
    // narrows the filter to that one leg. A call with no first leg stored gives 1 as well.
    return QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM Tbl_Simples h WHERE h.Chave_Chamada = "
                          "c.Chave_Chamada AND h.Estacao = c.Estacao AND h.Perna = 1 AND h.Cod IN "
                          "(SELECT c.Cod") +
           fromWhere(false, values, Source::Legs) +
           QStringLiteral(" AND c.Cod = h.Cod)) THEN 0 ELSE 1 END");
}

QList<CallQuery::LaterInGroup> CallQuery::laterLegsBy(const QString &group, bool withDirectory)
{
    if (m_filter.view != CallView::Calls)
        return {};
    QVariantList values;
    // Must come before the next fromWhere(): its marks stand in the SELECT list, ahead of those of
    // the FROM. The group expression has no values of its own, so it must contain no marks.
    const QString notPicked = firstLegNotPicked(values);
    QString from = fromWhere(withDirectory, values, Source::Legs);
    if (!m_store.isPostgres()) {
        from.replace(
            QStringLiteral(" FROM Tbl_Simples c "),
            QStringLiteral(" FROM Tbl_Simples c INDEXED BY Tbl_Simples_Pernas_Seguintes "));
    }
    // o is 1 when the first leg is not picked, so the products keep only those legs' time and
    // cost. Later legs of 30 seconds (first leg picked) and 45 seconds (not picked) in one group
    // give 2 legs and 45 seconds.
    QSqlQuery query = runSql(
        m_store,
        QStringLiteral("SELECT t.g, COUNT(*), SUM(t.o * t.s), SUM(t.o * t.k) FROM (SELECT %1 AS g, "
                       "COALESCE(c.Segundos, 0) AS s, COALESCE(c.Custo, 0) AS k, %2 AS o")
                .arg(group, notPicked) +
            from + QStringLiteral(" AND c.Perna > 1") + onceEach(m_store.isPostgres()) +
            QStringLiteral(") t GROUP BY t.g"),
        values, kFailure);
    QList<LaterInGroup> groups;
    while (query.next()) {
        groups.append({query.value(0), query.value(1).toLongLong(), query.value(2).toLongLong(),
                       query.value(3).toLongLong()});
    }
    return groups;
}

void CallQuery::takeLaterLegs(Totals &totals)
{
    // When the summary can tell, it has already taken the later legs off; going on would subtract
    // them twice.
    if (m_filter.view != CallView::Calls || takeSummedLaterLegs(totals))
        return;
    // A later leg is one call less; its time and cost stay unless its call's first leg is not
    // among the calls picked, as the calls' rows add them up. A call whose first leg went
    // unanswered was answered when one of its legs picked was: the first such leg says so. The
    // first leg is looked up once per later leg: f is 0 when it is not picked, 2 when it is and
    // went unanswered, else 1.
    QVariantList values;
    // Each use repeats the whole filter and adds its values once more. The uses add the same
    // values, so which of them is evaluated first in the expression below makes no difference.
    const auto picked = [&](const QString &row) {
        return QStringLiteral("%1.Cod IN (SELECT c.Cod").arg(row) +
               fromWhere(false, values, Source::Legs) +
               QStringLiteral(" AND c.Cod = %1.Cod)").arg(row);
    };
    // The SQL form of answered() above; the two must agree, or the totals would differ from the
    // rows.
    const auto answered = [](const QString &row) {
        return QStringLiteral("COALESCE(%1.Atendida, CASE WHEN %1.Segundos > 0 THEN 1 ELSE 0 END) "
                              "<> 0")
            .arg(row);
    };
    // Take a call with all its legs picked: the first and second unanswered, the third answered.
    // Counted by legs that is 3 calls, 2 unanswered. The query gives 2 later legs, 1 of them
    // unanswered, and 1 in the last sum for the third leg, the first to answer. That leaves 1 call
    // and 0 unanswered. The NOT EXISTS keeps a fourth, answered leg from being counted again, and
    // the outer COALESCE makes f 0 when no first leg is stored.
    QString sql =
        QStringLiteral("SELECT COUNT(*), SUM(CASE WHEN t.d = 'E' THEN 1 ELSE 0 END), SUM(CASE "
                       "WHEN t.d = 'I' THEN 1 ELSE 0 END), SUM(CASE WHEN t.a = 0 THEN 1 ELSE 0 "
                       "END), SUM(CASE WHEN t.f = 0 THEN t.s ELSE 0 END), SUM(CASE WHEN t.f = 0 "
                       "THEN t.k ELSE 0 END), SUM(CASE WHEN t.f = 2 AND t.n = 1 AND NOT EXISTS "
                       "(SELECT 1 FROM Tbl_Simples e WHERE e.Chave_Chamada = t.ch AND e.Estacao "
                       "= t.es AND e.Perna > 1 AND e.Perna < t.p AND %1 AND ")
            .arg(answered(QStringLiteral("e"))) +
        picked(QStringLiteral("e")) +
        QStringLiteral(") THEN 1 ELSE 0 END) FROM (SELECT %1 AS d, c.Atendida AS a, "
                       "COALESCE(c.Segundos, 0) AS s, COALESCE(c.Custo, 0) AS k, c.Chave_Chamada "
                       "AS ch, c.Estacao AS es, c.Perna AS p, CASE WHEN %2 THEN 1 ELSE 0 END AS n, "
                       "COALESCE((SELECT CASE WHEN ")
            .arg(kDirection, answered(QStringLiteral("c"))) +
        picked(QStringLiteral("h")) +
        QStringLiteral(" THEN CASE WHEN h.Atendida = 0 THEN 2 ELSE 1 END ELSE 0 END FROM "
                       "Tbl_Simples h WHERE h.Chave_Chamada = c.Chave_Chamada AND h.Estacao = "
                       "c.Estacao AND h.Perna = 1), 0) AS f");
    QString from = fromWhere(false, values, Source::Legs);
    if (!m_store.isPostgres()) {
        from.replace(
            QStringLiteral(" FROM Tbl_Simples c "),
            QStringLiteral(" FROM Tbl_Simples c INDEXED BY Tbl_Simples_Pernas_Seguintes "));
    }
    QSqlQuery query = runSql(m_store,
                             sql + from + QStringLiteral(" AND c.Perna > 1") +
                                 onceEach(m_store.isPostgres()) + QStringLiteral(") t"),
                             values, kFailure);
    if (!query.next())
        return;
    // With no later legs the sums are NULL, read as 0, and the totals stay as they were.
    totals.calls -= query.value(0).toLongLong();
    totals.incoming -= query.value(1).toLongLong();
    totals.internal -= query.value(2).toLongLong();
    totals.unanswered -= query.value(3).toLongLong() + query.value(6).toLongLong();
    totals.seconds -= query.value(4).toLongLong();
    totals.costUnits -= query.value(5).toLongLong();
}

void CallQuery::forEach(const std::function<void(const QueriedCall &)> &visit)
{
    // The later legs are all read and held before the first call is visited, which saves a query
    // per call; the calls themselves pass one at a time, each valid only during its visit.
    const LaterLegs later = laterLegs({}, {});
    QVariantList values;
    const QString from = fromWhere(true, values);
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT ") + kCallColumns + from +
                                 QStringLiteral(" ORDER BY c.Data_Final, c.Hora_Final, c.Cod"),
                             values, kFailure);
    while (query.next()) {
        QueriedCall call = queriedCall(query, m_store.dialect(), m_store.config().maskDigits);
        later.addTo(call);
        visit(call);
    }
}

// Only the scope narrows the legs: one outside the filter's period or class is listed too, so
// there may be more of them than the call's row counted. A call without a key is returned as it
// came.
QList<QueriedCall> CallQuery::legsOf(const QueriedCall &call)
{
    if (call.call.chaveChamada.isEmpty())
        return {call};
    QVariantList values{call.call.chaveChamada, call.estacao};
    QString sql = QStringLiteral("SELECT ") + kCallColumns + QStringLiteral(" FROM Tbl_Simples c") +
                  kDirectoryJoins + QStringLiteral(" WHERE c.Chave_Chamada = ? AND c.Estacao = ?");
    if (m_filter.scope)
        sql += QStringLiteral(" AND ") + inScope(*m_filter.scope, values, {});
    QSqlQuery query =
        runSql(m_store, sql + QStringLiteral(" ORDER BY c.Perna, c.Cod"), values, kFailure);
    QList<QueriedCall> legs;
    // Merging with an empty set leaves the leg's figures alone and sets its count to 1 and, when
    // it was answered, its own extension as the one that answered.
    const LaterLegs none;
    while (query.next()) {
        legs.append(queriedCall(query, m_store.dialect(), m_store.config().maskDigits));
        none.addTo(legs.last());
    }
    return legs;
}
