/*
 * Answers a call query's totals, daily and hourly counts, rankings and department figures with
 * grouped SQL. Each query method lets fromWhere build the FROM and WHERE text while it fills the
 * bound values, counts with callCount for the same Source, and runs the statement through runSql.
 * Apart from the rankings, which are returned as the database gives them, the figures are then
 * corrected in memory: takeLaterLegs or laterLegsBy supplies what the later legs added, and it is
 * subtracted from the matching group. The grouping expression given to laterLegsBy must therefore
 * yield the same keys as the main query's.
 */
#include "store/callquery.h"

#include "store/callquerysql.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>
#include <QSqlQuery>

using namespace CallQuerySql;

CallQuery::Totals CallQuery::totals()
{
    // One pass over the calls' summary, or over the calls when it cannot answer.
    QVariantList values;
    // The columns are read back by position below, so the SELECT list and the value() indexes must
    // change together. Unanswered calls come from the summary's own column when summarized()
    // holds; otherwise rows with Atendida = 0 are counted, which leaves out a NULL Atendida.
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT %1, SUM(c.Segundos), SUM(c.Custo), %2, %3, %4")
                       .arg(callCount(Source::Aggregates),
                            callCount(Source::Aggregates, kDirection + QStringLiteral(" = 'E'")),
                            callCount(Source::Aggregates, kDirection + QStringLiteral(" = 'I'")),
                            summarized()
                                ? QStringLiteral("SUM(c.Nao_Atendidas)")
                                : callCount(Source::Aggregates, QStringLiteral("c.Atendida = 0"))) +
                   fromWhere(false, values, Source::Aggregates),
               values, kFailure);
    Totals totals;
    // Over no rows SUM gives NULL, which toLongLong() turns into 0.
    if (query.next()) {
        totals.calls = query.value(0).toLongLong();
        totals.seconds = query.value(1).toLongLong();
        totals.costUnits = query.value(2).toLongLong();
        totals.incoming = query.value(3).toLongLong();
        totals.internal = query.value(4).toLongLong();
        totals.unanswered = query.value(5).toLongLong();
    }
    // Has to follow the reading above, which would overwrite any correction made earlier.
    takeLaterLegs(totals);
    return totals;
}

// Only days with calls are listed, in date order; a caller that draws a continuous axis has to
// fill the gaps.
QList<QPair<QDate, qint64>> CallQuery::callsPerDay()
{
    QVariantList values;
    const QString from = fromWhere(false, values, Source::Aggregates);
    // The FROM text is joined after arg() has run, so a percent sign inside it is not taken for a
    // place marker.
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT c.Data_Final, %1").arg(callCount(Source::Aggregates)) + from +
                   QStringLiteral(" GROUP BY c.Data_Final HAVING %1 > 0 ORDER BY "
                                  "c.Data_Final")
                       .arg(callCount(Source::Aggregates)),
               values, kFailure);
    QList<QPair<QDate, qint64>> days;
    while (query.next())
        days.append({m_store.dialect().readDate(query.value(0)), query.value(1).toLongLong()});
    // Matched by date value rather than by the database's text. The bindings are references, so
    // the subtraction changes the list itself, and a group whose day is not listed changes
    // nothing.
    for (const LaterInGroup &later : laterLegsBy(QStringLiteral("c.Data_Final"), false)) {
        const QDate day = m_store.dialect().readDate(later.group);
        for (auto &[each, calls] : days) {
            if (each == day)
                calls -= later.legs;
        }
    }
    // HAVING saw the counts before the subtraction: a day with 3 counted and 3 later legs stands
    // at 0 now and is dropped here.
    days.removeIf([](const QPair<QDate, qint64> &day) { return day.second <= 0; });
    return days;
}

// The result has 24 entries, indexed by hour, with 0 for an hour without calls.
QList<qint64> CallQuery::callsPerHour()
{
    QVariantList values;
    const QString from = fromWhere(false, values, Source::Hours);
    // The hour is a ready column when hourly() holds, and is otherwise cut from the call's time.
    // The same expression serves SELECT and GROUP BY.
    const QString hour = hourly() ? QStringLiteral("c.Hora")
                                  : m_store.dialect().hourOf(QStringLiteral("c.Hora_Final"));
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT %1, %2").arg(hour, callCount(Source::Hours)) +
                                 from + QStringLiteral(" GROUP BY %1").arg(hour),
                             values, kFailure);
    QList<qint64> hours(24, 0);
    while (query.next()) {
        const int at = query.value(0).toInt();
        // The value indexes the list directly, so anything outside 0 to 23 is skipped.
        if (at >= 0 && at < 24)
            hours[at] = query.value(1).toLongLong();
    }
    // The later legs are grouped by the hour of Hora_Final even when the counts came from c.Hora.
    for (const LaterInGroup &later :
         laterLegsBy(m_store.dialect().hourOf(QStringLiteral("c.Hora_Final")), false)) {
        const int at = later.group.toInt();
        // A NULL group would convert to 0 and be taken off midnight's count.
        if (!later.group.isNull() && at >= 0 && at < 24)
            hours[at] -= later.legs;
    }
    return hours;
}

// In each pair, first counts direction 'E' and second direction 'S'; internal calls appear in
// neither.
QList<QPair<qint64, qint64>> CallQuery::incomingOutgoingPerHour()
{
    QVariantList values;
    const QString from = fromWhere(false, values, Source::Hours);
    const QString hour = hourly() ? QStringLiteral("c.Hora")
                                  : m_store.dialect().hourOf(QStringLiteral("c.Hora_Final"));
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT %1, %2, %3")
                       .arg(hour, callCount(Source::Hours, kDirection + QStringLiteral(" = 'E'")),
                            callCount(Source::Hours, kDirection + QStringLiteral(" = 'S'"))) +
                   from + QStringLiteral(" GROUP BY %1").arg(hour),
               values, kFailure);
    QList<QPair<qint64, qint64>> hours(24, {0, 0});
    while (query.next()) {
        const int at = query.value(0).toInt();
        if (at >= 0 && at < 24)
            hours[at] = {query.value(1).toLongLong(), query.value(2).toLongLong()};
    }
    // Three values an hour: 1 incoming, 2 outgoing, 0 internal.
    const QString hourAndWay =
        QStringLiteral("%1 * 3 + CASE %2 WHEN 'E' THEN 1 WHEN 'S' THEN 2 ELSE 0 END")
            .arg(m_store.dialect().hourOf(QStringLiteral("c.Hora_Final")), kDirection);
    // One number carries both hour and direction, since laterLegsBy groups by a single expression.
    // An outgoing leg at 14h gives 14 * 3 + 2 = 44; below, 44 / 3 is 14 again and 44 % 3 is 2.
    for (const LaterInGroup &later : laterLegsBy(hourAndWay, false)) {
        const int value = later.group.toInt();
        const int at = value / 3;
        if (later.group.isNull() || at < 0 || at >= 24)
            continue;
        // Remainder 0 subtracts nothing, because those calls were not counted in either half of
        // the pair.
        if (value % 3 == 1)
            hours[at].first -= later.legs;
        else if (value % 3 == 2)
            hours[at].second -= later.legs;
    }
    return hours;
}

// Ranks by one measure but returns all three. `codeColumn` must use the alias c and `nameColumn`
// the alias d, which the outer join defines.
QList<CallQuery::Ranked> CallQuery::top(const QString &codeColumn, const QString &nameColumn,
                                        Measure measure, int count)
{
    QVariantList values;
    const QString from = fromWhere(false, values, Source::Aggregates);
    const QString measured = measure == Measure::Calls     ? callCount(Source::Aggregates)
                             : measure == Measure::Seconds ? QStringLiteral("SUM(c.Segundos)")
                                                           : QStringLiteral("SUM(c.Custo)");
    // The names are looked up for the winners only: the ranking reads the calls alone. Grouped
    // by an expression, not the column, so that the period's index is read rather than the
    // code's index in code order.
    const QString code = QStringLiteral("COALESCE(%1, '')").arg(codeColumn);
    // The inner query cuts to `count` rows, with the code breaking ties so that the choice is
    // repeatable. The outer ORDER BY is needed again because a join promises no order. The left
    // join keeps a code without a name, and MIN(Nome) gives one row per user, so that duplicates
    // in Usuarios do not repeat a winner.
    QSqlQuery query = runSql(
        m_store,
        QStringLiteral("SELECT t.Codigo, t.Chamadas, t.Segundos, t.Custo, %1 FROM ("
                       "SELECT %2 AS Codigo, %4 AS Chamadas, SUM(c.Segundos) AS Segundos, "
                       "SUM(c.Custo) AS Custo, %3 AS Medida")
                .arg(nameColumn, code, measured, callCount(Source::Aggregates)) +
            from +
            QStringLiteral(" GROUP BY %1 HAVING %3 > 0 ORDER BY Medida DESC, Codigo LIMIT %2) t ")
                .arg(code)
                .arg(count)
                .arg(callCount(Source::Aggregates)) +
            (codeColumn == u"c.Ramal"
                 ? QStringLiteral("LEFT JOIN Ramais d ON d.Ramal = t.Codigo")
                 : QStringLiteral("LEFT JOIN (SELECT Usuario, MIN(Nome) AS Nome FROM Usuarios "
                                  "GROUP BY Usuario) d ON d.Usuario = t.Codigo")) +
            QStringLiteral(" ORDER BY t.Medida DESC, t.Codigo"),
        values, kFailure);
    QList<Ranked> ranked;
    while (query.next()) {
        // The name is selected last but comes second in Ranked.
        ranked.append({query.value(0).toString(), query.value(4).toString(),
                       query.value(1).toLongLong(), query.value(2).toLongLong(),
                       query.value(3).toLongLong()});
    }
    return ranked;
}

QList<CallQuery::Ranked> CallQuery::topExtensions(Measure measure, int count)
{
    // This exact column text makes top() join Ramais for the name.
    return top(QStringLiteral("c.Ramal"), QStringLiteral("d.Nome"), measure, count);
}

QList<CallQuery::Ranked> CallQuery::topUsers(Measure measure, int count)
{
    // Any column other than c.Ramal takes the Usuarios join in top().
    return top(QStringLiteral("c.Cod_Usuario"), QStringLiteral("d.Nome"), measure, count);
}

QList<QPair<QString, qint64>> CallQuery::costPerDepartment()
{
    QVariantList values;
    const QString from = fromWhere(true, values, Source::Aggregates);
    QSqlQuery query = runSql(
        m_store,
        QStringLiteral("SELECT %1 AS Departamento, SUM(c.Custo) AS Total").arg(kSetor) + from +
            QStringLiteral(" GROUP BY %1 HAVING %2 > 0 ORDER BY Total DESC")
                .arg(kSetor, callCount(Source::Aggregates)),
        values, kFailure);
    QList<QPair<QString, qint64>> departments;
    // A NULL, empty or blank department gets one label. Query rows and later legs both pass
    // through here, so they are compared under the same name.
    const auto named = [](const QVariant &value) {
        const QString setor = value.toString().trimmed();
        return setor.isEmpty() ? QStringLiteral("(sem setor)") : setor;
    };
    while (query.next())
        departments.append({named(query.value(0)), query.value(1).toLongLong()});
    for (const LaterInGroup &later : laterLegsBy(kSetor, true)) {
        // Only the cost is corrected, the one figure this list carries.
        for (auto &[setor, cost] : departments) {
            if (setor == named(later.group))
                cost -= later.costUnits;
        }
    }
    // The subtraction can upset the SQL order: with 100 and 90, taking 20 from the first leaves 80
    // behind 90. The stable sort keeps the database's order among equal costs.
    std::stable_sort(departments.begin(), departments.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    return departments;
}

// One row for each pair of department and user code, in no set order: the statement has no ORDER
// BY.
QList<CallQuery::UserInDepartment> CallQuery::usersPerDepartment()
{
    QVariantList values;
    const QString from = fromWhere(true, values, Source::Aggregates);
    // NULL, blank and padded codes fall into the same group as their trimmed form.
    const QString code = QStringLiteral("TRIM(COALESCE(c.Cod_Usuario, ''))");
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT %1, %2, MIN(u.Nome), %3, COALESCE(SUM(c.Segundos), 0), "
                              "COALESCE(SUM(c.Custo), 0)")
                       .arg(kSetor, code, callCount(Source::Aggregates)) +
                   from +
                   QStringLiteral(" GROUP BY %1, %2 HAVING %3 > 0")
                       .arg(kSetor, code, callCount(Source::Aggregates)),
               values, kFailure);
    QList<UserInDepartment> users;
    while (query.next()) {
        users.append({query.value(0).toString(), query.value(1).toString(),
                      query.value(2).toString(), query.value(3).toLongLong(),
                      query.value(4).toLongLong(), query.value(5).toLongLong()});
    }
    // The department and the code, apart by a character neither holds.
    const QString both = QStringLiteral("COALESCE(%1, '') || '|' || %2").arg(kSetor, code);
    // Department "Vendas" with code "12" gives the key "Vendas|12". A NULL department becomes an
    // empty string both in the SQL and in toString(), so its rows still match.
    for (const LaterInGroup &later : laterLegsBy(both, true)) {
        const QString key = later.group.toString();
        for (UserInDepartment &user : users) {
            if (user.setor + u'|' + user.code == key) {
                user.calls -= later.legs;
                user.seconds -= later.seconds;
                user.costUnits -= later.costUnits;
            }
        }
    }
    // A user is dropped only when nothing is left: with 0 calls but 40 seconds the row stays, so
    // that the time is not lost from the list.
    users.removeIf([](const UserInDepartment &user) {
        return user.calls <= 0 && user.seconds == 0 && user.costUnits == 0;
    });
    return users;
}
