// The calls query on a store of ten million calls (two years, about 410,000 a month), on SQLite
// and, when BILHETADOR_TEST_DRIVER=QPSQL (scripts/with-postgres), on PostgreSQL: each filter's
// first rows and totals, the jump to the last row, each chart's aggregate, the query window's
// memory, and the main call list beside them. Prints figures and their ratio to the targets;
// asserts nothing. A SQLite store is kept in /var/tmp between runs (BILHETADOR_BENCH_STORE names
// another file).
#include "benchstore.h"
#include "models/calllistmodel.h"
#include "models/callquerymodel.h"
#include "querywindow.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

using namespace benchstore;

namespace {

const QDate kMonth(2026, 6, 1);

const double kFilterTargetMs = target(150, 300);
const double kChartTargetMs = target(500, 1000);
constexpr double kLastRowTargetMs = 50;
constexpr double kMemoryTargetMb = 150;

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
    QEventLoop answered;
    QObject::connect(&window, &QueryWindow::answered, &answered, &QEventLoop::quit);
    if (window.searching())
        answered.exec();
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

// How long the window's thread is held while a year of calls is searched for: the question runs
// on the search's own thread, so the window goes on drawing and taking keys.
void benchWindowWaits(CallStore &store)
{
    QueryWindow window(store, RegionalSettings());
    window.show();
    QEventLoop answered;
    QObject::connect(&window, &QueryWindow::answered, &answered, &QEventLoop::quit);
    if (window.searching())
        answered.exec();
    window.findChild<QDateEdit *>(QStringLiteral("inicioEdit"))->setDate(QDate(2026, 1, 1));
    window.findChild<QDateEdit *>(QStringLiteral("fimEdit"))->setDate(QDate(2026, 12, 31));
    QElapsedTimer clock;
    double longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.nsecsElapsed() / 1e6);
        clock.restart();
    });
    tick.start(5);
    clock.start();
    QElapsedTimer whole;
    whole.start();
    window.findChild<QPushButton *>(QStringLiteral("consultarButton"))->click();
    answered.exec();
    std::printf("a year searched in the window: answered in %.0f ms, the window's longest wait "
                "%.0f ms (target %.0f: ratio %.2f)\n",
                whole.nsecsElapsed() / 1e6, longest, kFilterTargetMs, longest / kFilterTargetMs);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    QTemporaryDir folder;
    CallStore store(benchStoreConfig(folder));
    fill(store);
    std::printf("%s store, %lld calls\n", store.isPostgres() ? "PostgreSQL" : "SQLite",
                CallList(store).countCalls());
    benchFilters(store);
    benchCharts(store);
    benchMainList(store);
    benchWindowMemory(store);
    benchWindowWaits(store);
    return 0;
}
