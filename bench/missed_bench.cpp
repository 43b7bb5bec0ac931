// Missed calls followed to their return on the ten-million-call store, on SQLite and, when
// BILHETADOR_TEST_DRIVER=QPSQL (scripts/with-postgres), on PostgreSQL: a tenth of the calls are
// missed calls, half of them returned by an answered call in a quarter of an hour later. The query
// window's filter of missed calls (its totals and first rows with their return), and the month's
// figures by department and extension that the portal and the monthly mail give, for everyone
// and for one department's manager. Prints figures and their ratio to the targets; asserts
// nothing. Its SQLite store is kept in /var/tmp between runs (BILHETADOR_BENCH_STORE names
// another file), apart from the other benchmarks' store, whose calls have no direction.
#include "benchstore.h"
#include "models/callquerymodel.h"

#include <QCoreApplication>

using namespace benchstore;

namespace {

constexpr double kFilterTargetMs = 150;
constexpr double kFiguresTargetMs = 300;

// Every tenth call missed, every tenth from the fifth answered calls in, the others out; the
// missed calls of even tens are called back by the answered call 305 calls later (about 16
// minutes, with durations up to 15).
void addMissedCalls(CallStore &store)
{
    QSqlQuery marked = runSql(store,
                              QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples WHERE Cod <= 10 AND "
                                             "Direcao IS NOT NULL"),
                              {}, QStringLiteral("bench"));
    if (marked.next() && marked.value(0).toInt() > 0)
        return;
    std::printf("marking the missed calls and their returns...\n");
    std::fflush(stdout);
    const double ms = milliseconds([&] {
        store.inTransaction(QStringLiteral("bench"), [&] {
            // As the fill: PostgreSQL's row triggers would walk ever longer chains of row
            // versions of the summaries; they are made again after.
            if (store.isPostgres())
                execute(store, QStringLiteral("ALTER TABLE Tbl_Simples DISABLE TRIGGER USER"));
            execute(store,
                    QStringLiteral(
                        "UPDATE Tbl_Simples SET Direcao = CASE WHEN Cod % 5 = 0 THEN 'E' ELSE "
                        "'S' END, Atendida = CASE WHEN Cod % 10 = 0 THEN 0 ELSE 1 END, "
                        "Numero_Contato = CASE WHEN Cod % 10 = 0 THEN 'r' || (Cod / 10) "
                        "WHEN Cod % 10 = 5 AND ((Cod - 305) / 10) % 2 = 0 THEN 'r' || ((Cod - "
                        "305) / 10) ELSE substr(Numero_Disc, 2) END"));
            if (store.isPostgres()) {
                execute(store, QStringLiteral("DELETE FROM Resumo_Chamadas"));
                execute(store, QStringLiteral("DELETE FROM Resumo_Horas"));
                for (const QString &fill : store.dialect().summaryFills())
                    execute(store, fill);
                execute(store, QStringLiteral("ALTER TABLE Tbl_Simples ENABLE TRIGGER USER"));
            }
        });
        execute(store,
                store.isPostgres() ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("ANALYZE"));
    });
    std::printf("marked in %.0f s\n", ms / 1000);
}

CallFilter month(CallFilter::Missed missed)
{
    CallFilter filter;
    filter.inicio = QDate(2026, 6, 1);
    filter.fim = QDate(2026, 6, 30);
    filter.missed = missed;
    return filter;
}

void benchWindow(CallStore &store)
{
    std::printf("query window, a month: totals and the first 40 rows with their return\n");
    CallQueryModel model(store, RegionalSettings());
    for (const auto &[name, missed] :
         {std::pair{"every call (~410,000)", CallFilter::Missed::Any},
          std::pair{"missed calls (~41,000)", CallFilter::Missed::All},
          std::pair{"missed calls returned", CallFilter::Missed::Returned},
          std::pair{"missed calls not returned", CallFilter::Missed::NotReturned}}) {
        const double ms = median([&, missed = missed] {
            model.setFilter(month(missed));
            for (int row = 0; row < std::min(40, model.rowCount()); ++row)
                model.data(model.index(row, CallQueryModel::kReturnColumn));
        });
        report(name, ms, kFilterTargetMs);
    }
}

void benchFigures(CallStore &store)
{
    std::printf("a month's missed calls by department and extension (portal, mail)\n");
    for (const auto &[name, scope] :
         {std::pair{"everyone's", std::optional<CallScope>()},
          std::pair{"one department's manager",
                    std::optional<CallScope>(CallScope{{QStringLiteral("Setor 4")}, {}, {}})}}) {
        CallFilter filter = month(CallFilter::Missed::Any);
        filter.scope = scope;
        qint64 missed = 0;
        qint64 returned = 0;
        const double ms = median([&] {
            missed = returned = 0;
            for (const auto &each : CallQuery(store, filter).missedPerExtension()) {
                missed += each.missed;
                returned += each.returned;
            }
        });
        std::printf("  (%lld missed, %lld returned)\n", missed, returned);
        report(name, ms, kFiguresTargetMs);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    StoreConfig config = benchStoreConfig(folder);
    if (config.isSqlite()) {
        config.database = qEnvironmentVariable(
            "BILHETADOR_BENCH_STORE", QStringLiteral("/var/tmp/bilhetador-10M-perdidas.sqlite"));
    }
    CallStore store(config);
    try {
        fill(store);
        addMissedCalls(store);
        std::printf("%s store, %lld calls\n", store.isPostgres() ? "PostgreSQL" : "SQLite",
                    CallList(store).countCalls());
        benchWindow(store);
        benchFigures(store);
    } catch (const Failure &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
