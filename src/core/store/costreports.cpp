#include "store/costreports.h"

#include "call/duration.h"
#include "regional/datetimetext.h"
#include "store/callquery.h"
#include "store/listreportrows.h"
#include "tariff/money.h"

#include <algorithm>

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

// Each user code's calls in each department, the most expensive first: the calls query's own
// figures, so that the reports place every call where the charts and the exports do.
QList<Totals> perUser(CallStore &store, QDate inicio, QDate fim, const QString &onlySetor = {})
{
    CallFilter filter;
    filter.inicio = inicio;
    filter.fim = fim;
    filter.setor = onlySetor;
    QList<Totals> users;
    for (const CallQuery::UserInDepartment &user : CallQuery(store, filter).usersPerDepartment()) {
        users.append({user.code.isEmpty() ? QStringLiteral("(sem código)") : user.code, user.nome,
                      user.setor.isEmpty() ? QStringLiteral("(sem setor)") : user.setor, user.calls,
                      user.seconds, user.costUnits});
    }
    std::sort(users.begin(), users.end(), [](const Totals &a, const Totals &b) {
        return a.cost != b.cost   ? a.cost > b.cost
               : a.code != b.code ? a.code < b.code
                                  : a.setor < b.setor;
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
                     {QStringLiteral("Custo"), Money::fromUnits(user.cost).toMoneyText()}});
    }
    return std::make_unique<ListReportRows>(std::move(rows));
}

std::unique_ptr<ReportRows> costsByDepartment(CallStore &store, QDate inicio, QDate fim,
                                              const QString &onlySetor)
{
    const QList<Totals> users = perUser(store, inicio, fim, onlySetor);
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
                     {QStringLiteral("Custo_Setor"), Money::fromUnits(department.cost).toMoneyText()}});
        for (const Totals &user : users) {
            if (user.setor != department.setor)
                continue;
            rows.append({{QStringLiteral("Usuario"), (user.code + u' ' + user.nome).trimmed()},
                         {QStringLiteral("Chamadas"), QString::number(user.calls)},
                         {QStringLiteral("Duracao"), durationText(user.seconds)},
                         {QStringLiteral("Custo"), Money::fromUnits(user.cost).toMoneyText()}});
        }
    }
    return std::make_unique<ListReportRows>(std::move(rows));
}
