/*
 * Turns a filter and a sort column into calls: a page of them, the codes of them all, the calls of
 * given codes, or rows for a report. Pages and code lists share one statement that picks codes
 * through fromWhere() and orderBy(); callsAmong() then reads whole rows for those codes, and
 * queriedCall() unpacks each row by column position. Values travel beside the SQL text in a list
 * and must be appended in the order their question marks appear in it.
 */
#include "store/callquery.h"

#include "store/callquerysql.h"
#include "store/callstore.h"
#include "store/privacy.h"
#include "store/sqlreportrows.h"
#include "store/storesql.h"

#include <algorithm>
#include <QHash>
#include <QSqlQuery>

using namespace CallQuerySql;

namespace {

// The expressions to order by, the most significant first.
QStringList sortExpressions(CallQuery::Column column)
{
    switch (column) {
    case CallQuery::Cod:
        return {QStringLiteral("c.Cod")};
    case CallQuery::Ramal:
        return {QStringLiteral("c.Ramal")};
    case CallQuery::Tronco:
        return {QStringLiteral("c.Tronco")};
    case CallQuery::HoraFinal:
        return {QStringLiteral("c.Hora_Final")};
    case CallQuery::Duracao:
        // Ordered by the seconds, not by the duration column a call shows: that one is read as
        // text and would sort character by character.
        return {QStringLiteral("c.Segundos")};
    case CallQuery::NumeroDisc:
        return {QStringLiteral("c.Numero_Disc")};
    case CallQuery::CodUsuario:
        return {QStringLiteral("c.Cod_Usuario")};
    case CallQuery::TipoChamada:
        return {QStringLiteral("c.Tipo_Chamada")};
    case CallQuery::Estacao:
        return {QStringLiteral("c.Estacao")};
    case CallQuery::Classe:
        return {QStringLiteral("c.Classe")};
    case CallQuery::Custo:
        return {QStringLiteral("c.Custo")};
    case CallQuery::Nome:
        return {kNome};
    case CallQuery::Setor:
        return {kSetor};
    // These have no expression of their own here and fall to the call's moment, the day first and
    // then the hour.
    case CallQuery::DataFinal:
    case CallQuery::Pernas:
    case CallQuery::AtendidaPor:
    case CallQuery::TransferidaPor:
    case CallQuery::ColumnCount:
        break;
    }
    return {QStringLiteral("c.Data_Final"), QStringLiteral("c.Hora_Final")};
}

} // namespace

QueriedCall CallQuerySql::queriedCall(const QSqlQuery &query, const SqlDialect &dialect,
                                      int maskDigits, bool withReturn)
{
    QueriedCall queried;
    // Positions 0 to 19 are those of kCallColumns, so a column moved there must be moved here too.
    // The direction is 14 because the name and the department come before it.
    queried.call = CallRow{.cod = query.value(0).toLongLong(),
                           .ramal = query.value(1).toString(),
                           .tronco = query.value(2).toString(),
                           .dataFinal = dialect.readDate(query.value(3)),
                           .horaFinal = dialect.readTime(query.value(4)),
                           .duracao = query.value(5).toString(),
                           .numeroDisc = maskedNumber(query.value(6).toString(), maskDigits),
                           .codUsuario = query.value(7).toString(),
                           .tipoChamada = query.value(8).toString(),
                           .direcao = query.value(14).toString(),
                           .atendida = {},
                           .toque = {},
                           .secreta = {},
                           .chaveChamada = {},
                           .perna = {}};
    queried.estacao = query.value(9).toString();
    queried.classe = query.value(10).toString();
    // toLongLong() gives 0 for a null, so a cost that is not known must be kept apart from a call
    // that cost nothing. The nullable columns below are tested for the same reason.
    if (!query.value(11).isNull())
        queried.custo = query.value(11).toLongLong();
    queried.nome = query.value(12).toString();
    queried.setor = query.value(13).toString();
    if (!query.value(15).isNull())
        queried.call.atendida = query.value(15).toInt() != 0;
    if (!query.value(16).isNull())
        queried.call.toque = query.value(16).toInt();
    if (!query.value(17).isNull())
        queried.call.secreta = query.value(17).toInt() != 0;
    queried.call.chaveChamada = query.value(18).toString();
    if (!query.value(19).isNull())
        queried.call.perna = query.value(19).toInt();
    // Position 20 is there only when the statement puts returnSeconds() after kCallColumns, as
    // callsAmong() does; a null means no call back was found.
    if (withReturn && !query.value(20).isNull())
        queried.retorno = query.value(20).toLongLong();
    return queried;
}

// Reads a page of the second half from the list's far end, since the database walks over the rows
// an OFFSET skips. `count` must be the number of calls the same filter gives, or the page is
// shifted.
QList<QueriedCall> CallQuery::pageOf(Column sortColumn, bool ascending, qint64 offset, int limit,
                                     qint64 count)
{
    const qint64 end = std::min<qint64>(offset + limit, count);
    // A page at or past the end of the list has nothing to read backwards and is asked for as it
    // stands.
    if (offset <= count / 2 || end <= offset)
        return page(sortColumn, ascending, offset, limit);
    // With 950 calls, offset 900 and limit 100, `end` is 950: the first 50 calls of the opposite
    // order are read, from offset 0, and turned round.
    QList<QueriedCall> calls = page(sortColumn, !ascending, count - end, int(end - offset));
    std::reverse(calls.begin(), calls.end());
    return calls;
}

QString CallQuery::orderBy(Column sortColumn, bool ascending)
{
    const QString direction = ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    QStringList order;
    for (const QString &part : sortExpressions(sortColumn))
        order << part + direction;
    // The code settles ties, so that equal calls neither repeat nor go missing between pages. It
    // takes the same direction as the rest, which makes one order the exact reverse of the other,
    // as pageOf() needs.
    order << QStringLiteral("c.Cod") + direction;
    return QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
}

QString CallQuery::chosenCods(Column sortColumn, bool ascending, QVariantList &values) const
{
    // kNome and kSetor name the joined tables, so the directory is joined for these two columns
    // and left out for the others.
    const bool byName = sortColumn == Nome || sortColumn == Setor;
    return QStringLiteral("SELECT c.Cod") +
           fromWhere(byName, values,
                     sortColumn == DataFinal ? Source::CallsInTimeOrder : Source::Calls) +
           orderBy(sortColumn, ascending);
}

QList<QueriedCall> CallQuery::page(Column sortColumn, bool ascending, qint64 offset, int limit)
{
    // The page's calls are chosen first, from an index alone where it holds the filter and the
    // order, and only those are read whole: a month's calls are not read to show a hundred.
    QVariantList values;
    const QString chosen = chosenCods(sortColumn, ascending, values) +
                           QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    // The order is said again because IN (...) keeps none of the order in which the codes were
    // chosen.
    QList<QueriedCall> calls = callsAmong(chosen, values, orderBy(sortColumn, ascending));
    addLaterLegs(calls);
    return calls;
}

// `cods` goes inside IN (...): either a SELECT of codes, as from page(), or a list of question
// marks, as from callsWithCods(). `values` are the ones it binds, and an empty `order` leaves the
// rows in no set order.
QList<QueriedCall> CallQuery::callsAmong(const QString &cods, const QVariantList &values,
                                         const QString &order)
{
    QVariantList all;
    // The time to return stands in the SELECT list, before the WHERE, so its values go in ahead of
    // those of `cods`.
    const QString back = returnSeconds(all);
    all << values;
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT ") + kCallColumns + QStringLiteral(", ") +
                                 back + QStringLiteral(" FROM Tbl_Simples c") + kDirectoryJoins +
                                 QStringLiteral(" WHERE c.Cod IN (%1)").arg(cods) + order,
                             all, kFailure);
    QList<QueriedCall> calls;
    while (query.next())
        calls.append(queriedCall(query, m_store.dialect(), m_store.config().maskDigits, true));
    return calls;
}

QList<qint64> CallQuery::orderedCods(Column sortColumn, bool ascending)
{
    QVariantList values;
    QSqlQuery query = runSql(m_store, chosenCods(sortColumn, ascending, values), values, kFailure);
    QList<qint64> cods;
    while (query.next())
        cods.append(query.value(0).toLongLong());
    return cods;
}

// Gives the calls in the order of `cods`, whatever order the rows come in. A code without a row is
// skipped, and one given twice gives its call twice.
QList<QueriedCall> CallQuery::callsWithCods(const QList<qint64> &cods)
{
    // Without codes the list would be IN (), which PostgreSQL does not accept.
    if (cods.isEmpty())
        return {};
    QVariantList values;
    for (const qint64 cod : cods)
        values << cod;
    QHash<qint64, QueriedCall> byCod;
    for (QueriedCall &call : callsAmong(placeholders(cods.size()), values, {}))
        byCod.insert(call.call.cod, std::move(call));
    QList<QueriedCall> calls;
    for (const qint64 cod : cods) {
        if (const auto found = byCod.constFind(cod); found != byCod.cend())
            calls.append(*found);
    }
    addLaterLegs(calls);
    return calls;
}

// Hands the running query to the report's rows instead of gathering the calls in a list. No name
// or department is selected, so the directory is not joined; a filter by department does its own
// lookup in inDepartments().
std::unique_ptr<ReportRows> CallQuery::reportRows(const RegionalSettings &regional)
{
    QVariantList values;
    const QString from = fromWhere(false, values);
    return std::make_unique<SqlReportRows>(
        runSql(m_store,
               QStringLiteral("SELECT c.Data_Final, c.Hora_Final, c.Ramal, c.Tronco, "
                              "c.Numero_Disc, c.\"Duraçao\", c.Classe, c.Custo, "
                              "c.Cod_Usuario, c.Tipo_Chamada") +
                   from + QStringLiteral(" ORDER BY c.Data_Final, c.Hora_Final, c.Cod"),
               values, kFailure),
        m_store.dialect(), regional, m_store.config().maskDigits);
}
