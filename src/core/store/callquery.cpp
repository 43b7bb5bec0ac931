#include "store/callquery.h"

#include "call/callcolumns.h"
#include "call/direction.h"
#include "store/callstore.h"
#include "store/privacy.h"
#include "store/sqlreportrows.h"
#include "store/storesql.h"
#include "tariff/money.h"

#include <algorithm>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QSqlQuery>

// The query shows the calls table's columns up to Custo, in the table's order, then the names.
static_assert(int(CallQuery::Custo) == int(CallColumn::Custo) &&
              int(CallQuery::Duracao) == int(CallColumn::Duracao));

namespace {

const QString kFailure = QStringLiteral("Não foi possível consultar as chamadas");

// The user's row for a code, whatever Usuarios holds twice.
const QString kDirectoryJoins =
    QStringLiteral(" LEFT JOIN (SELECT Usuario, MIN(Nome) AS Nome, MIN(Setor) AS Setor FROM "
                   "Usuarios GROUP BY Usuario) u ON u.Usuario = c.Cod_Usuario"
                   " LEFT JOIN Ramais r ON r.Ramal = c.Ramal");
const QString kNome = QStringLiteral("COALESCE(u.Nome, r.Nome)");
const QString kSetor = QStringLiteral("COALESCE(u.Setor, r.Setor)");

const QString kCallColumns =
    QStringLiteral("c.Cod, c.Ramal, c.Tronco, c.Data_Final, c.Hora_Final, c.\"Duraçao\", "
                   "c.Numero_Disc, c.Cod_Usuario, c.Tipo_Chamada, c.Estacao, c.Classe, c.Custo, ") +
    kNome + QStringLiteral(", ") + kSetor + QStringLiteral(", c.Direcao, c.Atendida, c.Toque");

// A call's direction as the query counts it: unknown is outgoing, as it is priced.
const QString kDirection = QStringLiteral("COALESCE(c.Direcao, 'S')");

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
    case CallQuery::DataFinal:
    case CallQuery::ColumnCount:
        break;
    }
    return {QStringLiteral("c.Data_Final"), QStringLiteral("c.Hora_Final")};
}

} // namespace

CallQuery::CallQuery(CallStore &store, const CallFilter &filter) : m_store(store), m_filter(filter)
{
}

QString CallQuery::cellText(const QueriedCall &queried, Column column, const QString &dateFormat,
                            const QString &timeFormat)
{
    const CallRow &call = queried.call;
    switch (column) {
    case Cod:
        return QString::number(call.cod);
    case Ramal:
        return call.ramal;
    case Tronco:
        return call.tronco;
    case DataFinal:
        return call.dataFinal.toString(dateFormat);
    case HoraFinal:
        return call.horaFinal.toString(timeFormat);
    case Duracao:
        return call.duracao;
    case NumeroDisc:
        return call.numeroDisc;
    case CodUsuario:
        return call.codUsuario;
    case TipoChamada:
        return call.tipoChamada;
    case Estacao:
        return queried.estacao;
    case Classe:
        return queried.classe;
    case Custo:
        return queried.custo ? Money::fromUnits(*queried.custo).toMoneyText() : QString();
    case Nome:
        return queried.nome;
    case Setor:
        return queried.setor;
    case ColumnCount:
        break;
    }
    return {};
}

QString CallQuery::columnName(Column column)
{
    if (column == Nome)
        return QStringLiteral("Nome");
    if (column == Setor)
        return QStringLiteral("Setor");
    return callColumn(CallColumn(column)).key.toString();
}

// The calls of these departments: the user's department, else the extension's, as lists of
// codes, no call joined; the period is said in each branch so that each reads its own index by
// code and day.
QString CallQuery::inDepartments(const QStringList &setores, QVariantList &values,
                                 const QString &unindexed) const
{
    const QString marks = placeholders(setores.size());
    const QVariant inicio = m_store.dialect().date(m_filter.inicio);
    const QVariant fim = m_store.dialect().date(m_filter.fim);
    values << QVariantList(setores.begin(), setores.end()) << inicio << fim
           << QVariantList(setores.begin(), setores.end()) << inicio << fim;
    return QStringLiteral(
               "((%2c.Cod_Usuario IN (SELECT Usuario FROM Usuarios GROUP BY Usuario "
               "HAVING MIN(Setor) IN (%1)) AND c.Data_Final BETWEEN ? AND ?) OR "
               "(%2c.Ramal IN (SELECT Ramal FROM Ramais WHERE Setor IN (%1)) AND c.Data_Final "
               "BETWEEN ? AND ? AND COALESCE(c.Cod_Usuario, '') NOT IN (SELECT Usuario FROM "
               "Usuarios WHERE Usuario IS NOT NULL GROUP BY Usuario HAVING MIN(Setor) IS NOT "
               "NULL)))")
        .arg(marks, unindexed);
}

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
    return allowed.isEmpty() ? QStringLiteral("1 = 0")
                             : u'(' + allowed.join(QStringLiteral(" OR ")) + u')';
}

QString CallQuery::fromWhere(bool withDirectory, QVariantList &values, Source source) const
{
    const SqlDialect &dialect = m_store.dialect();
    QString sql = !readsSummary(source)     ? QStringLiteral(" FROM Tbl_Simples c")
                  : source == Source::Hours ? QStringLiteral(" FROM Resumo_Horas c")
                                            : QStringLiteral(" FROM Resumo_Chamadas c");
    if (withDirectory)
        sql += kDirectoryJoins;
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
    if (m_filter.scope)
        sql += QStringLiteral(" AND ") + inScope(*m_filter.scope, values, unindexed);
    if (!m_filter.numberPart.isEmpty()) {
        const auto [condition, pattern] =
            dialect.numberHolds(m_filter.numberPart, m_store.config().maskDigits);
        sql += QStringLiteral(" AND ") + condition;
        values << pattern;
    }
    if (!m_filter.direcao.isEmpty()) {
        sql += QStringLiteral(" AND %1 = ?").arg(kDirection);
        values << m_filter.direcao;
    }
    if (m_filter.onlyUnanswered)
        sql += QStringLiteral(" AND c.Atendida = 0");
    return sql;
}

bool CallQuery::summarized() const
{
    return m_filter.numberPart.isEmpty() && !m_filter.onlyUnanswered;
}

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
        break;
    case Source::Aggregates:
        return summarized();
    case Source::Hours:
        return hourly();
    }
    return false;
}

QString CallQuery::callCount(Source source, const QString &condition) const
{
    const bool summary = readsSummary(source);
    if (condition.isEmpty())
        return summary ? QStringLiteral("SUM(c.Chamadas)") : QStringLiteral("COUNT(*)");
    return QStringLiteral("SUM(CASE WHEN %1 THEN %2 ELSE 0 END)")
        .arg(condition, summary ? QStringLiteral("c.Chamadas") : QStringLiteral("1"));
}

CallQuery::Totals CallQuery::totals()
{
    // One pass over the calls' summary, or over the calls when it cannot answer.
    QVariantList values;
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
    if (query.next()) {
        totals.calls = query.value(0).toLongLong();
        totals.seconds = query.value(1).toLongLong();
        totals.costUnits = query.value(2).toLongLong();
        totals.incoming = query.value(3).toLongLong();
        totals.internal = query.value(4).toLongLong();
        totals.unanswered = query.value(5).toLongLong();
    }
    return totals;
}

namespace {

QueriedCall queriedCall(const QSqlQuery &query, const SqlDialect &dialect, int maskDigits)
{
    QueriedCall queried;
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
                           .toque = {}};
    queried.estacao = query.value(9).toString();
    queried.classe = query.value(10).toString();
    if (!query.value(11).isNull())
        queried.custo = query.value(11).toLongLong();
    queried.nome = query.value(12).toString();
    queried.setor = query.value(13).toString();
    if (!query.value(15).isNull())
        queried.call.atendida = query.value(15).toInt() != 0;
    if (!query.value(16).isNull())
        queried.call.toque = query.value(16).toInt();
    return queried;
}

} // namespace

QList<QueriedCall> CallQuery::pageOf(Column sortColumn, bool ascending, qint64 offset, int limit,
                                     qint64 count)
{
    const qint64 end = std::min<qint64>(offset + limit, count);
    if (offset <= count / 2 || end <= offset)
        return page(sortColumn, ascending, offset, limit);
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
    order << QStringLiteral("c.Cod") + direction;
    return QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
}

QString CallQuery::chosenCods(Column sortColumn, bool ascending, QVariantList &values) const
{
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
    return callsAmong(chosen, values, orderBy(sortColumn, ascending));
}

QList<QueriedCall> CallQuery::callsAmong(const QString &cods, const QVariantList &values,
                                         const QString &order)
{
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT ") + kCallColumns + QStringLiteral(" FROM Tbl_Simples c") +
                   kDirectoryJoins + QStringLiteral(" WHERE c.Cod IN (%1)").arg(cods) + order,
               values, kFailure);
    QList<QueriedCall> calls;
    while (query.next())
        calls.append(queriedCall(query, m_store.dialect(), m_store.config().maskDigits));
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

QList<QueriedCall> CallQuery::callsWithCods(const QList<qint64> &cods)
{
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
    return calls;
}

void CallQuery::forEach(const std::function<void(const QueriedCall &)> &visit)
{
    QVariantList values;
    const QString from = fromWhere(true, values);
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT ") + kCallColumns + from +
                                 QStringLiteral(" ORDER BY c.Data_Final, c.Hora_Final, c.Cod"),
                             values, kFailure);
    while (query.next())
        visit(queriedCall(query, m_store.dialect(), m_store.config().maskDigits));
}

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

QByteArray CallFilter::key() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << inicio << fim << ramal << codUsuario << setor << numberPart << classe << estacao
        << direcao << onlyUnanswered << scope.has_value();
    if (scope)
        out << scope->setores << scope->ramais << scope->codigos;
    return bytes;
}

QString CallQuery::description() const
{
    const std::pair<const char *, const QString *> parts[] = {
        {"ramal", &m_filter.ramal},   {"código", &m_filter.codUsuario},
        {"setor", &m_filter.setor},   {"número com", &m_filter.numberPart},
        {"classe", &m_filter.classe}, {"estação", &m_filter.estacao}};
    QStringList said;
    for (const auto &[name, value] : parts) {
        if (!value->isEmpty())
            said << QStringLiteral("%1 %2").arg(QString::fromUtf8(name), *value);
    }
    if (!m_filter.direcao.isEmpty())
        said << directionName(m_filter.direcao).toLower();
    if (m_filter.onlyUnanswered)
        said << QStringLiteral("não atendidas");
    return said.isEmpty() ? QStringLiteral("todas as chamadas") : said.join(QStringLiteral("; "));
}

QList<QPair<QDate, qint64>> CallQuery::callsPerDay()
{
    QVariantList values;
    const QString from = fromWhere(false, values, Source::Aggregates);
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
    return days;
}

QList<qint64> CallQuery::callsPerHour()
{
    QVariantList values;
    const QString from = fromWhere(false, values, Source::Hours);
    const QString hour = hourly() ? QStringLiteral("c.Hora")
                                  : m_store.dialect().hourOf(QStringLiteral("c.Hora_Final"));
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT %1, %2").arg(hour, callCount(Source::Hours)) +
                                 from + QStringLiteral(" GROUP BY %1").arg(hour),
                             values, kFailure);
    QList<qint64> hours(24, 0);
    while (query.next()) {
        const int at = query.value(0).toInt();
        if (at >= 0 && at < 24)
            hours[at] = query.value(1).toLongLong();
    }
    return hours;
}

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
    return hours;
}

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
        ranked.append({query.value(0).toString(), query.value(4).toString(),
                       query.value(1).toLongLong(), query.value(2).toLongLong(),
                       query.value(3).toLongLong()});
    }
    return ranked;
}

QList<CallQuery::Ranked> CallQuery::topExtensions(Measure measure, int count)
{
    return top(QStringLiteral("c.Ramal"), QStringLiteral("d.Nome"), measure, count);
}

QList<CallQuery::Ranked> CallQuery::topUsers(Measure measure, int count)
{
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
    while (query.next()) {
        const QString setor = query.value(0).toString().trimmed();
        departments.append(
            {setor.isEmpty() ? QStringLiteral("(sem setor)") : setor, query.value(1).toLongLong()});
    }
    return departments;
}
