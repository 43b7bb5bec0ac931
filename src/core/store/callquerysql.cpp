/*
 * Writes the FROM and WHERE that CallQuery's statements share, and chooses whether they read the
 * calls or one of the summary tables. fromWhere() adds a term for each part of the filter that is
 * set and appends its values in step, leaving departments and scope to inDepartments() and
 * inScope(). readsSummary() makes the choice of table for both fromWhere() and callCount(), so a
 * statement must give the two the same source.
 */
#include "store/callquery.h"

#include "store/callquerysql.h"
#include "store/callstore.h"
#include "store/storesql.h"

using namespace CallQuerySql;

QString CallQuery::inDepartments(const QStringList &setores, QVariantList &values,
                                 const QString &unindexed) const
{
    const QVariant inicio = m_store.dialect().date(m_filter.inicio);
    const QVariant fim = m_store.dialect().date(m_filter.fim);
    // departmentCondition() writes the marks and the period twice, once for users and once for
    // extensions. Two departments therefore bind eight values: both names, the two dates, and the
    // same four again.
    values << QVariantList(setores.begin(), setores.end()) << inicio << fim
           << QVariantList(setores.begin(), setores.end()) << inicio << fim;
    return departmentCondition(placeholders(setores.size()),
                               QStringLiteral("c.Data_Final BETWEEN ? AND ?"), unindexed);
}

// A call is in scope when any one of the lists holds it: its department, its extension or its user
// code. The brackets keep the ORs from loosening the terms joined by AND around them.
QString CallQuery::inScope(const CallScope &scope, QVariantList &values,
                           const QString &unindexed) const
{
    QStringList allowed;
    if (!scope.setores.isEmpty())
        allowed << inDepartments(scope.setores, values, unindexed);
    for (const auto &[column, codes] :
         {std::pair{QStringLiteral("c.Ramal"), &scope.ramais},
          std::pair{QStringLiteral("c.Cod_Usuario"), &scope.codigos}}) {
        if (codes->isEmpty())
            continue;
        allowed
            << QStringLiteral("%3%1 IN (%2)").arg(column, placeholders(codes->size()), unindexed);
        values << QVariantList(codes->begin(), codes->end());
    }
    // A scope with nothing in it matches no call, rather than leaving the filter open.
    return allowed.isEmpty() ? QStringLiteral("1 = 0")
                             : u'(' + allowed.join(QStringLiteral(" OR ")) + u')';
}

QString CallQuery::fromWhere(bool withDirectory, QVariantList &values, Source source) const
{
    const SqlDialect &dialect = m_store.dialect();
    QString sql = !readsSummary(source)            ? QStringLiteral(" FROM Tbl_Simples c")
                  : source == Source::Hours        ? QStringLiteral(" FROM Resumo_Horas c")
                  : source == Source::LaterLegSums ? QStringLiteral(" FROM Resumo_Pernas c")
                                                   : QStringLiteral(" FROM Resumo_Chamadas c");
    if (withDirectory)
        sql += kDirectoryJoins;
    // takeSummedLaterLegs() cuts this text after its first " WHERE " and renames some of the `c.`
    // columns that follow, so the conditions must begin here and keep that prefix.
    sql += QStringLiteral(" WHERE c.Data_Final BETWEEN ? AND ?");
    values << dialect.date(m_filter.inicio) << dialect.date(m_filter.fim);
    const std::pair<QString, const QString *> exact[] = {
        {QStringLiteral("c.Ramal"), &m_filter.ramal},
        {QStringLiteral("c.Cod_Usuario"), &m_filter.codUsuario},
        {QStringLiteral("c.Classe"), &m_filter.classe},
        {QStringLiteral("c.Estacao"), &m_filter.estacao}};
    for (const auto &[column, value] : exact) {
        if (value->isEmpty())
            continue;
        sql += QStringLiteral(" AND %1 = ?").arg(column);
        values << *value;
    }
    // Calls read in time order go through the period's index in that order and stop at the page's
    // end; SQLite would otherwise read every call of the departments through their extensions'
    // and users' indexes and sort them. A unary + keeps a term off its index.
    const QString unindexed = source == Source::CallsInTimeOrder && !m_store.isPostgres()
                                  ? QStringLiteral("+")
                                  : QString();
    if (!m_filter.setor.isEmpty())
        sql += QStringLiteral(" AND ") + inDepartments({m_filter.setor}, values, unindexed);
    // Added to the department asked for, not put in its place: asking for a department outside the
    // scope finds only the calls the scope lets through by other means.
    if (m_filter.scope)
        sql += QStringLiteral(" AND ") + inScope(*m_filter.scope, values, unindexed);
    if (!m_filter.numberPart.isEmpty()) {
        const auto [condition, pattern] =
            dialect.numberHolds(m_filter.numberPart, m_store.config().maskDigits);
        sql += QStringLiteral(" AND ") + condition;
        values << pattern;
    }
    if (!m_filter.direcao.isEmpty()) {
        // Asking for 'S' also finds the calls whose direction is null, which kDirection counts as
        // outgoing.
        sql += QStringLiteral(" AND %1 = ?").arg(kDirection);
        values << m_filter.direcao;
    }
    // A null Atendida is not equal to 0, so calls not known to be answered or unanswered stay out.
    if (m_filter.onlyUnanswered)
        sql += QStringLiteral(" AND c.Atendida = 0");
    // A call's later legs go under its first: looked for in their own small index, so that the
    // calls are still chosen from the indexes alone and a page stops at its end.
    if (m_filter.view == CallView::Calls &&
        (source == Source::Calls || source == Source::CallsInTimeOrder)) {
        // A row with Perna above 1 finds itself by day and code and is dropped. INDEXED BY is
        // SQLite's own syntax, and the statement fails there if the index is missing.
        sql +=
            QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM Tbl_Simples s%1 WHERE s.Perna > 1 AND "
                           "s.Data_Final = c.Data_Final AND s.Cod = c.Cod)")
                .arg(m_store.isPostgres()
                         ? QString()
                         : QStringLiteral(" INDEXED BY Tbl_Simples_Pernas_Seguintes"));
    }
    // Kept last because it may append values of its own, whose marks come after all the others.
    return sql + missedCondition(values);
}

// The number, the answer and the call back are asked of single calls, so a filter on any of them
// is answered from Tbl_Simples.
bool CallQuery::summarized() const
{
    return m_filter.numberPart.isEmpty() && !m_filter.onlyUnanswered &&
           m_filter.missed == CallFilter::Missed::Any;
}

// True when fromWhere() would add no more than the period and the direction. Even an empty scope
// rules the hours out, since it still adds a condition.
bool CallQuery::hourly() const
{
    return m_filter.ramal.isEmpty() && m_filter.codUsuario.isEmpty() && m_filter.setor.isEmpty() &&
           m_filter.classe.isEmpty() && m_filter.estacao.isEmpty() && !m_filter.scope &&
           summarized();
}

bool CallQuery::readsSummary(Source source) const
{
    switch (source) {
    case Source::Calls:
    case Source::CallsInTimeOrder:
    case Source::Legs:
        break;
    case Source::Aggregates:
    case Source::LaterLegSums:
        return summarized();
    // When the filter is too narrow for the hours, the calls themselves are read, not the summary
    // that Aggregates would use.
    case Source::Hours:
        return hourly();
    }
    return false;
}

// A summary row stands for several calls, so its Chamadas is added up where a call's row counts as
// one: rows of 5 and 3 calls, with `condition` true of the first, give 5. Over no rows SUM gives
// null while COUNT(*) gives 0, so a reader must allow for both.
QString CallQuery::callCount(Source source, const QString &condition) const
{
    const bool summary = readsSummary(source);
    if (condition.isEmpty())
        return summary ? QStringLiteral("SUM(c.Chamadas)") : QStringLiteral("COUNT(*)");
    return QStringLiteral("SUM(CASE WHEN %1 THEN %2 ELSE 0 END)")
        .arg(condition, summary ? QStringLiteral("c.Chamadas") : QStringLiteral("1"));
}
