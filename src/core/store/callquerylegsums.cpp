#include "store/callquery.h"

#include "store/callquerysql.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

using namespace CallQuerySql;

bool CallQuery::takeSummedLaterLegs(Totals &totals)
{
    if (!summarized())
        return false;
    // The filter asked of each row's later legs, and again of their first leg's columns: the
    // legs' time and cost stay in the calls whose first leg is picked, and a call whose first leg
    // went unanswered was answered when a later one picked was.
    QVariantList values;
    const QString from = fromWhere(false, values, Source::LaterLegSums);
    static const QRegularExpression firstLegs(
        QStringLiteral("\\bc\\.(Data_Final|Ramal|Cod_Usuario|Classe|Direcao)\\b"));
    static const QHash<QString, QString> firstLegColumns = {
        {QStringLiteral("Data_Final"), QStringLiteral("c.Primeira_Data")},
        {QStringLiteral("Ramal"), QStringLiteral("c.Primeira_Ramal")},
        {QStringLiteral("Cod_Usuario"), QStringLiteral("c.Primeira_Usuario")},
        {QStringLiteral("Classe"), QStringLiteral("c.Primeira_Classe")},
        {QStringLiteral("Direcao"), QStringLiteral("c.Primeira_Direcao")}};
    QString ofFirstLeg = from.mid(from.indexOf(QStringLiteral(" WHERE ")) + 7);
    QString renamed;
    qsizetype at = 0;
    for (const QRegularExpressionMatch &match : firstLegs.globalMatch(ofFirstLeg)) {
        renamed += ofFirstLeg.mid(at, match.capturedStart() - at) +
                   firstLegColumns.value(match.captured(1));
        at = match.capturedEnd();
    }
    renamed += ofFirstLeg.mid(at);
    // A call whose first leg went unanswered, answered by legs this filter may tell apart, is
    // answered or not by which of them it picks: the calls' rows say.
    QStringList elsewhere{QStringLiteral("Outras_Dia")};
    const bool byDepartment = !m_filter.setor.isEmpty() || m_filter.scope;
    if (!m_filter.ramal.isEmpty() || byDepartment)
        elsewhere << QStringLiteral("Outras_Ramal");
    if (!m_filter.codUsuario.isEmpty() || byDepartment)
        elsewhere << QStringLiteral("Outras_Usuario");
    if (!m_filter.classe.isEmpty())
        elsewhere << QStringLiteral("Outras_Classe");
    if (!m_filter.direcao.isEmpty())
        elsewhere << QStringLiteral("Outras_Direcao");
    QSqlQuery query = runSql(
        m_store,
        QStringLiteral("SELECT COALESCE(SUM(t.Pernas), 0), COALESCE(SUM(CASE WHEN t.Direcao = 'E' "
                       "THEN t.Pernas ELSE 0 END), 0), COALESCE(SUM(CASE WHEN t.Direcao = 'I' THEN "
                       "t.Pernas ELSE 0 END), 0), COALESCE(SUM(t.Nao_Atendidas + t.f * "
                       "t.Atendeu), 0), COALESCE(SUM((1 - t.f) * t.Segundos), 0), "
                       "COALESCE(SUM((1 - t.f) * t.Custo), 0), COALESCE(SUM(t.f * (%1)), 0) FROM "
                       "(SELECT c.Direcao, c.Pernas, c.Nao_Atendidas, c.Segundos, c.Custo, "
                       "c.Atendeu, %2, CASE WHEN c.Primeira > 0 AND (")
                .arg(elsewhere.join(QStringLiteral(" + t.")).prepend(QStringLiteral("t.")),
                     QStringLiteral("c.") + elsewhere.join(QStringLiteral(", c."))) +
            renamed + QStringLiteral(") THEN 1 ELSE 0 END AS f") + from + QStringLiteral(") t"),
        values + values, kFailure);
    if (!query.next() || query.value(6).toLongLong() != 0)
        return false;
    totals.calls -= query.value(0).toLongLong();
    totals.incoming -= query.value(1).toLongLong();
    totals.internal -= query.value(2).toLongLong();
    totals.unanswered -= query.value(3).toLongLong();
    totals.seconds -= query.value(4).toLongLong();
    totals.costUnits -= query.value(5).toLongLong();
    return true;
}
