// A month's cost reports, per department and per user, on the store the benchmarks of questions
// share (benchstore.h: ten million calls on SQLite or PostgreSQL, or the larger PostgreSQL store
// of pgscale_bench): the query with every row read, and the whole PDF. Prints figures and their
// ratio to the target; asserts nothing.
#include "benchstore.h"
#include "layouts/reportrequest.h"

#include <QGuiApplication>

using namespace benchstore;

namespace {

constexpr double kReportTargetMs = 5000;

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    CallStore store(benchStoreConfig(folder));
    fill(store);
    std::printf("%s store, %lld calls\n", store.isPostgres() ? "PostgreSQL" : "SQLite",
                CallList(store).countCalls());
    const RegionalSettings regional;
    std::printf("cost reports of a month\n");
    for (const auto &[name, kind] : {std::pair{"per department", ReportRequest::Kind::CustosSetor},
                                     std::pair{"per user", ReportRequest::Kind::CustosUsuario}}) {
        const ReportRequest request{kind, QDate(2026, 6, 1), QDate(2026, 6, 30), {}};
        int rows = 0;
        const double query = median([&] {
            rows = 0;
            PreparedReport prepared = prepareReport(store, request, regional);
            while (prepared.rows->next())
                ++rows;
        });
        report(
            qPrintable(
                QStringLiteral("%1: the query, %2 rows read").arg(QLatin1String(name)).arg(rows)),
            query, kReportTargetMs);
        std::size_t pages = 0;
        const QString pdf = folder.filePath(QStringLiteral("custos.pdf"));
        const double whole = median([&] {
            PreparedReport prepared = prepareReport(store, request, regional);
            const ReportPages generated = generatePages(prepared, regional);
            pages = generated.size();
            writePdf(generated, pdf);
        });
        report(
            qPrintable(
                QStringLiteral("%1: the whole PDF, %2 pages").arg(QLatin1String(name)).arg(pages)),
            whole, kReportTargetMs);
    }
    return 0;
}
