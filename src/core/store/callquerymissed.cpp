#include "store/callquery.h"

#include "call/direction.h"
#include "call/duration.h"
#include "store/callquerysql.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <map>
#include <QSqlQuery>

using namespace CallQuerySql;

// A missed call is an incoming one not answered. It is returned by the first call, within
// [Calls] callbackHours of it, that reaches its number (an outgoing call not known to be
// unanswered) or comes from it and is answered, numbers compared as contactNumber() puts them.
// This is the one place that rule is written; every front reads it through CallQuery.

namespace {

const QString kMissed = QStringLiteral("c.Direcao = 'E' AND c.Atendida = 0");

// A call's moment, the end of it as the exchange printed it, in seconds since 1970.
QString epochOf(bool postgres, const QString &call)
{
    return postgres ? QStringLiteral("CAST(EXTRACT(EPOCH FROM (%1.Data_Final + %1.Hora_Final)) AS "
                                     "BIGINT)")
                          .arg(call)
                    : QStringLiteral("CAST(strftime('%s', %1.Data_Final || ' ' || %1.Hora_Final) "
                                     "AS INTEGER)")
                          .arg(call);
}

QString daysAfter(bool postgres, const QString &date, int days)
{
    return postgres ? QStringLiteral("%1 + %2").arg(date).arg(days)
                    : QStringLiteral("date(%1, '+%2 days')").arg(date).arg(days);
}

} // namespace

QString CallQuery::returnSeconds(QVariantList &values) const
{
    const bool postgres = m_store.isPostgres();
    const int hours = m_store.config().callbackHours;
    // The call back starts within the hours; it ends on that day or the next, which is what
    // the index by number and day is read for.
    const QString lastDay =
        daysAfter(postgres, QStringLiteral("c.Data_Final"), (hours + 23) / 24 + 1);
    const QString missedAt = epochOf(postgres, QStringLiteral("c"));
    const QString backAt = QStringLiteral("(%1 - COALESCE(v.Segundos, 0))")
                               .arg(epochOf(postgres, QStringLiteral("v")));
    QString sql =
        QStringLiteral("CASE WHEN %1 AND c.Numero_Contato IS NOT NULL THEN (SELECT MIN(%2) - %3 "
                       "FROM Tbl_Simples v WHERE v.Numero_Contato = c.Numero_Contato AND "
                       "v.Data_Final BETWEEN c.Data_Final AND %4 AND (((v.Direcao IS NULL OR "
                       "v.Direcao = 'S') AND COALESCE(v.Atendida, 1) = 1) OR (v.Direcao = 'E' AND "
                       "v.Atendida = 1)) AND %2 >= %3 AND %2 <= %3 + %5")
            .arg(kMissed, backAt, missedAt, lastDay)
            .arg(qint64(hours) * 3600);
    if (m_filter.scope) {
        // Only a call the person may see returns one: the time to return would tell of it.
        const CallScope &scope = *m_filter.scope;
        QStringList allowed;
        if (!scope.setores.isEmpty()) {
            allowed << departmentCondition(
                placeholders(scope.setores.size()),
                QStringLiteral("v.Data_Final BETWEEN c.Data_Final AND %1").arg(lastDay), {},
                QStringLiteral("v"));
            values << QVariantList(scope.setores.begin(), scope.setores.end())
                   << QVariantList(scope.setores.begin(), scope.setores.end());
        }
        for (const auto &[column, codes] :
             {std::pair{QStringLiteral("v.Ramal"), &scope.ramais},
              std::pair{QStringLiteral("v.Cod_Usuario"), &scope.codigos}}) {
            if (codes->isEmpty())
                continue;
            allowed << QStringLiteral("%1 IN (%2)").arg(column, placeholders(codes->size()));
            values << QVariantList(codes->begin(), codes->end());
        }
        sql += QStringLiteral(" AND ") +
               (allowed.isEmpty() ? QStringLiteral("1 = 0") : u'(' + allowed.join(u" OR ") + u')');
    }
    return sql + QStringLiteral(") END");
}

QString CallQuery::missedCondition(QVariantList &values) const
{
    switch (m_filter.missed) {
    case CallFilter::Missed::Any:
        break;
    case CallFilter::Missed::All:
        return QStringLiteral(" AND ") + kMissed;
    case CallFilter::Missed::Returned:
        return QStringLiteral(" AND %1 AND %2 IS NOT NULL").arg(kMissed, returnSeconds(values));
    case CallFilter::Missed::NotReturned:
        return QStringLiteral(" AND %1 AND %2 IS NULL").arg(kMissed, returnSeconds(values));
    }
    return {};
}

QString CallQuery::returnText(const QueriedCall &queried)
{
    const CallRow &call = queried.call;
    if (call.direcao != Direction::kIncoming || call.atendida != false)
        return {};
    if (!queried.retorno)
        return QStringLiteral("não retornada");
    return QStringLiteral("retornada em ") + durationText(*queried.retorno);
}

std::optional<qint64> CallQuery::MissedFigures::meanReturnSeconds() const
{
    if (returned == 0)
        return std::nullopt;
    return (returnSeconds + returned / 2) / returned;
}

QList<CallQuery::MissedFigures> CallQuery::missedPerExtension()
{
    CallFilter missed = m_filter;
    if (missed.missed == CallFilter::Missed::Any)
        missed.missed = CallFilter::Missed::All;
    const CallQuery asked(m_store, missed);
    QVariantList values;
    const QString back = asked.returnSeconds(values);
    const QString from = asked.fromWhere(true, values);
    // Each missed call's return is worked out once: merged into the sums, it would be worked
    // out for each of them.
    QSqlQuery query = runSql(
        m_store,
        QStringLiteral("WITH m AS MATERIALIZED (SELECT %1 AS Setor, COALESCE(c.Ramal, '') AS "
                       "Ramal, %2 AS Retorno")
                .arg(kSetor, back) +
            from +
            QStringLiteral(") SELECT m.Setor, m.Ramal, MIN(e.Nome), COUNT(*), COUNT(m.Retorno), "
                           "COALESCE(SUM(m.Retorno), 0) FROM m LEFT JOIN Ramais e ON e.Ramal = "
                           "m.Ramal GROUP BY m.Setor, m.Ramal ORDER BY m.Setor, m.Ramal"),
        values, kFailure);
    QList<MissedFigures> figures;
    while (query.next()) {
        figures.append({query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toString(), query.value(3).toLongLong(),
                        query.value(4).toLongLong(), query.value(5).toLongLong()});
    }
    return figures;
}

namespace {

QList<CallQuery::MissedFigures> addedUp(const QList<CallQuery::MissedFigures> &figures,
                                        bool byDepartment)
{
    std::map<QString, CallQuery::MissedFigures> sums;
    for (const CallQuery::MissedFigures &each : figures) {
        CallQuery::MissedFigures &sum = sums[byDepartment ? each.setor : each.ramal];
        if (byDepartment) {
            sum.setor = each.setor;
        } else {
            sum.ramal = each.ramal;
            sum.nome = each.nome;
        }
        sum.missed += each.missed;
        sum.returned += each.returned;
        sum.returnSeconds += each.returnSeconds;
    }
    QList<CallQuery::MissedFigures> added;
    for (const auto &[key, sum] : sums)
        added.append(sum);
    return added;
}

} // namespace

QList<CallQuery::MissedFigures> CallQuery::missedByDepartment(const QList<MissedFigures> &figures)
{
    return addedUp(figures, true);
}

QList<CallQuery::MissedFigures> CallQuery::missedByExtension(const QList<MissedFigures> &figures)
{
    return addedUp(figures, false);
}
