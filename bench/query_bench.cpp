// The calls query on a store of ten million calls (two years, about 410,000 a month), on SQLite
// and, when BILHETADOR_TEST_DRIVER=QPSQL (scripts/with-postgres), on PostgreSQL: each filter's
// first rows and totals, the jump to the last row, each chart's aggregate, the query window's
// memory, and the main call list beside them. Prints figures and their ratio to the targets;
// asserts nothing. A SQLite store is kept in /var/tmp between runs (BILHETADOR_BENCH_STORE names
// another file).
#include "benchclock.h"
#include "common/failure.h"
#include "models/calllistmodel.h"
#include "models/callquerymodel.h"
#include "querywindow.h"
#include "store/calllist.h"
#include "store/callstore.h"
#include "store/storesql.h"
#include "storefixture.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <unistd.h>

namespace {

constexpr qint64 kCalls = 10'000'000;
constexpr int kPerDay = 13'700; // 730 days
const QDate kFirstDay(2025, 1, 1);
const QDate kMonth(2026, 6, 1);

constexpr double kFilterTargetMs = 150;
constexpr double kChartTargetMs = 500;
constexpr double kLastRowTargetMs = 50;
constexpr double kMemoryTargetMb = 150;

// Calls made by the store itself, in time order, so that ten million take minutes, not hours.
QString fillStatement(bool postgres)
{
    if (postgres) {
        return QStringLiteral(
                   "INSERT INTO Tbl_Simples (Ramal, Tronco, Data_Final, Hora_Final, \"Duraçao\", "
                   "Numero_Disc, Cod_Usuario, Tipo_Chamada, Estacao, Classe, Custo, Segundos) "
                   "SELECT (2000 + (i * 31) % 300)::text, '0012', DATE '2025-01-01' + (i / "
                   "%1)::int, "
                   "TIME '07:00' + make_interval(secs => (i % %1) * 43200 / %1), "
                   "format('%%s:%%s:%%s', s / 3600, lpad(((s / 60) % 60)::text, 2, '0'), "
                   "lpad((s % 60)::text, 2, '0')), "
                   "'0' || (11 + i % 80)::text || lpad(((i * 2654435761) % 100000000)::text, 8, "
                   "'0'), "
                   "lpad(((i * 17) % 500)::text, 4, '0'), 'S', "
                   "CASE WHEN i % 10 = 0 THEN 'pc2' ELSE 'pc1' END, "
                   "CASE i % 5 WHEN 1 THEN 'VC1' WHEN 2 THEN 'LDN' WHEN 3 THEN 'VC2' ELSE 'LOCAL' "
                   "END, "
                   "s * 25, s FROM (SELECT i, (i * 7919) % 900 + 5 AS s "
                   "FROM generate_series(0::bigint, %2) AS i) AS g")
            .arg(kPerDay)
            .arg(kCalls - 1);
    }
    return QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %2), "
               "g(i, s) AS (SELECT i, (i * 7919) % 900 + 5 FROM n) "
               "INSERT INTO Tbl_Simples (Ramal, Tronco, Data_Final, Hora_Final, \"Duraçao\", "
               "Numero_Disc, Cod_Usuario, Tipo_Chamada, Estacao, Classe, Custo, Segundos) "
               "SELECT CAST(2000 + (i * 31) % 300 AS TEXT), '0012', "
               "date('2025-01-01', '+' || (i / %1) || ' days'), "
               "time(25200 + (i % %1) * 43200 / %1, 'unixepoch'), "
               "printf('%d:%02d:%02d', s / 3600, (s / 60) % 60, s % 60), "
               "'0' || (11 + i % 80) || printf('%08d', (i * 2654435761) % 100000000), "
               "printf('%04d', (i * 17) % 500), 'S', "
               "CASE WHEN i % 10 = 0 THEN 'pc2' ELSE 'pc1' END, "
               "CASE i % 5 WHEN 1 THEN 'VC1' WHEN 2 THEN 'LDN' WHEN 3 THEN 'VC2' ELSE 'LOCAL' END, "
               "s * 25, s FROM g")
        .arg(kPerDay)
        .arg(kCalls - 1);
}

// Run as it is: PostgreSQL cannot prepare ALTER TABLE or ANALYZE.
void execute(CallStore &store, const QString &sql)
{
    QSqlQuery query(store.database());
    if (!query.exec(sql))
        throw Failure(query.lastError().text());
}

void fill(CallStore &store)
{
    store.open();
    if (CallList(store).countCalls() >= kCalls)
        return;
    std::printf("filling the store with %lld calls...\n", kCalls);
    std::fflush(stdout);
    const double ms = milliseconds([&] {
        if (!store.isPostgres())
            execute(store, QStringLiteral("PRAGMA synchronous=OFF"));
        store.inTransaction(QStringLiteral("fill"), [&] {
            // On PostgreSQL a row trigger updating one counter row ten million times in one
            // transaction walks an ever longer chain of row versions: the counts are made after.
            if (store.isPostgres()) {
                execute(store, QStringLiteral("ALTER TABLE Tbl_Simples DISABLE TRIGGER USER"));
            }
            runSql(store, fillStatement(store.isPostgres()), {}, QStringLiteral("fill"));
            if (store.isPostgres()) {
                for (const char *statement :
                     {"UPDATE Contagem_Chamadas SET Linhas = (SELECT COUNT(*) FROM Tbl_Simples)",
                      "DELETE FROM Resumo_Diario",
                      "INSERT INTO Resumo_Diario (Data_Final, Chamadas, Segundos, Custo) SELECT "
                      "Data_Final, COUNT(*), COALESCE(SUM(Segundos), 0), COALESCE(SUM(Custo), 0) "
                      "FROM Tbl_Simples WHERE Data_Final IS NOT NULL GROUP BY Data_Final",
                      "ALTER TABLE Tbl_Simples ENABLE TRIGGER USER"})
                    execute(store, QString::fromLatin1(statement));
            }
            QStringList departments;
            for (int i = 0; i < 12; ++i)
                departments << QStringLiteral("Setor %1").arg(i + 1);
            for (int user = 0; user < 500; ++user) {
                runSql(
                    store,
                    QStringLiteral("INSERT INTO Usuarios (Usuario, Nome, Setor) VALUES (?, ?, ?)"),
                    {QString::number(user).rightJustified(4, u'0'),
                     QStringLiteral("Usuário %1").arg(user), departments[user % 12]},
                    QStringLiteral("fill"));
            }
            for (int ramal = 2000; ramal < 2300; ++ramal) {
                runSql(store,
                       QStringLiteral("INSERT INTO Ramais (Ramal, Nome, Setor) VALUES (?, ?, ?)"),
                       {QString::number(ramal), QStringLiteral("Ramal %1").arg(ramal),
                        departments[ramal % 12]},
                       QStringLiteral("fill"));
            }
        });
        execute(store, QStringLiteral("ANALYZE"));
    });
    std::printf("filled in %.0f s: %lld calls\n", ms / 1000, CallList(store).countCalls());
}

long residentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The middle of three runs: the first one may find the file outside the page cache.
double median(const std::function<void()> &work)
{
    double runs[3];
    for (double &run : runs)
        run = milliseconds(work);
    std::sort(std::begin(runs), std::end(runs));
    return runs[1];
}

void report(const char *what, double ms, double target)
{
    std::printf("  %-46s %8.1f ms (target %.0f: ratio %.2f)\n", what, ms, target, ms / target);
}

CallFilter periodFilter(QDate inicio, QDate fim)
{
    CallFilter filter;
    filter.inicio = inicio;
    filter.fim = fim;
    return filter;
}

CallFilter monthFilter()
{
    return periodFilter(kMonth, kMonth.addMonths(1).addDays(-1));
}

void benchFilters(CallStore &store)
{
    std::printf("filter change: totals and the first 40 rows\n");
    struct Case
    {
        const char *name;
        std::function<void(CallFilter &)> narrow;
    };
    const Case cases[] = {
        {"a month (~410,000 calls)", [](CallFilter &) {}},
        {"a month, one extension", [](CallFilter &f) { f.ramal = QStringLiteral("2007"); }},
        {"a month, one user code", [](CallFilter &f) { f.codUsuario = QStringLiteral("0042"); }},
        {"a month, one department", [](CallFilter &f) { f.setor = QStringLiteral("Setor 3"); }},
        {"a month, part of the number",
         [](CallFilter &f) { f.numberPart = QStringLiteral("4321"); }},
        {"a month, one class", [](CallFilter &f) { f.classe = QStringLiteral("LDN"); }},
        {"a month, one station", [](CallFilter &f) { f.estacao = QStringLiteral("pc2"); }},
        {"a day", [](CallFilter &f) { f.fim = f.inicio; }},
        {"a year (~5 million calls)",
         [](CallFilter &f) {
             f.inicio = QDate(2026, 1, 1);
             f.fim = QDate(2026, 12, 31);
         }},
    };
    CallQueryModel model(store, RegionalSettings());
    for (const Case &test : cases) {
        CallFilter filter = monthFilter();
        test.narrow(filter);
        const double ms = median([&] {
            model.setFilter(filter);
            for (int row = 0; row < std::min(40, model.rowCount()); ++row)
                model.data(model.index(row, CallQuery::NumeroDisc));
        });
        report(test.name, ms, kFilterTargetMs);
    }

    std::printf("jump to the last row\n");
    for (const auto &[name, filter] :
         {std::pair{"a month", monthFilter()},
          std::pair{"a year", periodFilter(QDate(2026, 1, 1), QDate(2026, 12, 31))}}) {
        model.setFilter(filter);
        const double ms = median([&] {
            model.sort(CallQuery::DataFinal, Qt::AscendingOrder); // forgets the pages read
            model.data(model.index(model.rowCount() - 1, CallQuery::NumeroDisc));
        });
        report(name, ms, kLastRowTargetMs);
    }
    model.setFilter(monthFilter());
    const double sorted = median([&] {
        model.sort(CallQuery::Custo, Qt::DescendingOrder);
        model.data(model.index(0, CallQuery::NumeroDisc));
    });
    report("a month sorted by cost, first rows (no target)", sorted, kFilterTargetMs);
}

void benchCharts(CallStore &store)
{
    std::printf("charts of a month\n");
    CallQuery query(store, monthFilter());
    using Measure = CallQuery::Measure;
    const std::pair<const char *, std::function<void()>> charts[] = {
        {"calls per day", [&] { query.callsPerDay(); }},
        {"calls per hour", [&] { query.callsPerHour(); }},
        {"top 10 extensions by calls", [&] { query.topExtensions(Measure::Calls, 10); }},
        {"top 10 extensions by duration", [&] { query.topExtensions(Measure::Seconds, 10); }},
        {"top 10 extensions by cost", [&] { query.topExtensions(Measure::Cost, 10); }},
        {"top 10 users by calls", [&] { query.topUsers(Measure::Calls, 10); }},
        {"top 10 users by duration", [&] { query.topUsers(Measure::Seconds, 10); }},
        {"top 10 users by cost", [&] { query.topUsers(Measure::Cost, 10); }},
        {"cost per department", [&] { query.costPerDepartment(); }},
    };
    for (const auto &[name, draw] : charts)
        report(name, median(draw), kChartTargetMs);
}

void benchMainList(CallStore &store)
{
    std::printf("the main call list, all %lld calls\n", CallList(store).countCalls());
    CallListModel model(store, RegionalSettings());
    report("open (read again)", median([&] { model.reload(); }), kFilterTargetMs);
    report("jump to the last row", median([&] {
               model.reload();
               model.data(model.index(model.rowCount() - 1, CallListModel::NumeroDisc));
           }),
           kLastRowTargetMs);
}

void benchWindowMemory(CallStore &store)
{
    const long before = residentKilobytes();
    QueryWindow window(store, RegionalSettings());
    window.show();
    QApplication::processEvents();
    auto *view = window.findChild<QTableView *>(QStringLiteral("callsView"));
    // A month, scrolled from top to bottom a screen at a time, then a year's last rows.
    for (int row = 0; row < view->model()->rowCount(); row += 5'000) {
        view->scrollTo(view->model()->index(row, 0));
        QApplication::processEvents();
    }
    window.findChild<QLineEdit *>(QStringLiteral("numeroEdit"))->setText(QString());
    const long after = residentKilobytes();
    const double grownMb = (after - before) / 1024.0;
    std::printf("query window: %.1f MB more than before it opened, after scrolling a month "
                "(target %.0f: ratio %.2f)\n",
                grownMb, kMemoryTargetMb, grownMb / kMemoryTargetMb);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    QTemporaryDir folder;
    StoreConfig config = testStoreConfig(folder);
    if (config.isSqlite()) {
        config.database = qEnvironmentVariable("BILHETADOR_BENCH_STORE",
                                               QStringLiteral("/var/tmp/bilhetador-10M.sqlite"));
    }
    CallStore store(config);
    fill(store);
    std::printf("%s store, %lld calls\n", store.isPostgres() ? "PostgreSQL" : "SQLite",
                CallList(store).countCalls());
    benchFilters(store);
    benchCharts(store);
    benchMainList(store);
    benchWindowMemory(store);
    return 0;
}
