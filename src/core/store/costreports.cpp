#include "store/costreports.h"

#include "call/duration.h"
#include "regional/datetimetext.h"
#include "store/callstore.h"
#include "store/listreportrows.h"
#include "store/storesql.h"
#include "tariff/money.h"
#include "tariff/pricing.h"

#include <algorithm>
#include <QSqlQuery>

namespace {

struct Totals
{
    QString code;
    QString nome;
    QString setor;
    qint64 calls = 0;
    qint64 seconds = 0;
    qint64 cost = 0;
};

QList<Totals> perUser(CallStore &store, QDate inicio, QDate fim)
{
    // One users row a code, whatever Usuarios holds; the store adds up seconds and costs.
    QSqlQuery query = runSql(
        store,
        QStringLiteral("SELECT TRIM(COALESCE(c.Cod_Usuario, '')), MIN(u.Nome), "
                       "MIN(TRIM(COALESCE(u.Setor, r.Setor, ''))), COUNT(*), "
                       "COALESCE(SUM(c.Segundos), 0), COALESCE(SUM(c.Custo), 0) "
                       "FROM Tbl_Simples c "
                       "LEFT JOIN (SELECT Usuario, MIN(Nome) AS Nome, MIN(Setor) AS Setor FROM "
                       "Usuarios GROUP BY Usuario) u ON u.Usuario = c.Cod_Usuario "
                       "LEFT JOIN Ramais r ON r.Ramal = c.Ramal "
                       "WHERE c.Data_Final BETWEEN ? AND ? "
                       "GROUP BY TRIM(COALESCE(c.Cod_Usuario, ''))"),
        {store.dialect().date(inicio), store.dialect().date(fim)},
        QStringLiteral("Não foi possível preparar o relatório"));
    QList<Totals> users;
    while (query.next()) {
        const QString code = query.value(0).toString();
        const QString setor = query.value(2).toString();
        users.append(
            {code.isEmpty() ? QStringLiteral("(sem código)") : code, query.value(1).toString(),
             setor.isEmpty() ? QStringLiteral("(sem setor)") : setor, query.value(3).toLongLong(),
             query.value(4).toLongLong(), query.value(5).toLongLong()});
    }
    std::sort(users.begin(), users.end(), [](const Totals &a, const Totals &b) {
        return a.cost != b.cost ? a.cost > b.cost : a.code < b.code;
    });
    return users;
}

} // namespace

std::unique_ptr<ReportRows> costsByUser(CallStore &store, QDate inicio, QDate fim)
{
    QList<QHash<QString, QString>> rows;
    for (const Totals &user : perUser(store, inicio, fim)) {
        rows.append({{QStringLiteral("Cod_Usuario"), user.code},
                     {QStringLiteral("Nome"), user.nome},
                     {QStringLiteral("Setor"), user.setor},
                     {QStringLiteral("Chamadas"), QString::number(user.calls)},
                     {QStringLiteral("Duracao"), durationText(user.seconds)},
                     {QStringLiteral("Custo"), Money::fromUnits(user.cost).toText()}});
    }
    return std::make_unique<ListReportRows>(std::move(rows));
}

std::unique_ptr<ReportRows> costsByDepartment(CallStore &store, QDate inicio, QDate fim,
                                              const QString &onlySetor)
{
    QList<Totals> users = perUser(store, inicio, fim);
    if (!onlySetor.isEmpty())
        users.removeIf([&](const Totals &user) { return user.setor != onlySetor; });
    QList<Totals> departments;
    for (const Totals &user : users) {
        auto found = std::find_if(departments.begin(), departments.end(),
                                  [&](const Totals &d) { return d.setor == user.setor; });
        if (found == departments.end()) {
            departments.append(Totals{{}, {}, user.setor});
            found = departments.end() - 1;
        }
        found->calls += user.calls;
        found->seconds += user.seconds;
        found->cost += user.cost;
    }
    std::sort(departments.begin(), departments.end(), [](const Totals &a, const Totals &b) {
        return a.cost != b.cost ? a.cost > b.cost : a.setor < b.setor;
    });
    QList<QHash<QString, QString>> rows;
    for (const Totals &department : departments) {
        rows.append({{QStringLiteral("Setor"), department.setor},
                     {QStringLiteral("Chamadas_Setor"), QString::number(department.calls)},
                     {QStringLiteral("Duracao_Setor"), durationText(department.seconds)},
                     {QStringLiteral("Custo_Setor"), Money::fromUnits(department.cost).toText()}});
        for (const Totals &user : users) {
            if (user.setor != department.setor)
                continue;
            rows.append({{QStringLiteral("Usuario"), (user.code + u' ' + user.nome).trimmed()},
                         {QStringLiteral("Chamadas"), QString::number(user.calls)},
                         {QStringLiteral("Duracao"), durationText(user.seconds)},
                         {QStringLiteral("Custo"), Money::fromUnits(user.cost).toText()}});
        }
    }
    return std::make_unique<ListReportRows>(std::move(rows));
}
