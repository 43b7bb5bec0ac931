// PostgreSQL's calls kept by month, beside the one table of before, with capture storing a call
// every 20 ms on a connection of its own meanwhile (capture's commits: the longest against the
// 100 ms target). Runs beside scripts/with-postgres; prints figures, asserts nothing.
//   partition_bench drop [CALLS] [BINARY]: a month of CALLS calls (3 million) purged by this
//     build's --purge-before from a partitioned store, and by BINARY's (another build, today's
//     main) from a store of the one table: each one's time.
//   partition_bench convert [CALLS] [KILLS]: a store of the one table with CALLS calls (10
//     million) over three years converted by --particionar, killed KILLS times at random moments
//     and run again until it ends: its time, and every row checked against the store of before.
#include "benchclock.h"
#include "earlierstore.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"
#include "store/monthpartitions.h"
#include "store/sqldialect.h"
#include "storefixture.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <thread>
#include <vector>

namespace {

// Reports a failure with the first 80 characters of the statement and returns false, so callers
// can stop. The QSqlDatabase passed by value is a handle on the same connection.
bool execute(QSqlDatabase db, const QString &sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    std::printf("failed: %s: %s\n", qPrintable(sql.left(80)), qPrintable(query.lastError().text()));
    return false;
}

// `calls` calls from `first` over `days` days, made by the server; then the count and summaries
// the store keeps of them, and the statistics.
bool fill(CallStore &store, qint64 calls, const QString &first, int days)
{
    QSqlDatabase db = store.database();
    // The integer division spreads the calls evenly and stays inside the period: of 3,000,000
    // calls over 31 days, the last has i = 2,999,999 and lands on day 30, January 31. `i` is a
    // bigint because i * days outgrows 32 bits, as 10,000,000 * 1095 does. Times run from 07:00:00
    // to 18:59:59, never past midnight. The space after each modulo sign keeps QString::arg() from
    // taking it for a place marker.
    const bool ok = execute(
        db, QStringLiteral("INSERT INTO Tbl_Simples (Ramal, Tronco, Data_Final, Hora_Final, "
                           "\"Duraçao\", Numero_Disc, Cod_Usuario, Tipo_Chamada, Estacao, Classe, "
                           "Custo, Segundos) SELECT (2000 + i % 300)::text, '0012', DATE '%1' + (i "
                           "* %2 / %3)::int, TIME '07:00' + make_interval(secs => i % 43200), "
                           "'0:01:00', '021' || lpad((i * 7919 % 100000000)::text, 8, '0'), "
                           "lpad((i % 500)::text, 4, '0'), 'S', 'pc1', 'LOCAL', 25, 60 FROM "
                           "generate_series(0::bigint, %4) AS i")
                .arg(first)
                .arg(days)
                .arg(calls)
                .arg(calls - 1));
    if (!ok)
        return false;
    // Count and summaries are made again from the whole table, not added to, so a second fill() of
    // the same store, as purgeMonth() does for February, does not count the first one's calls
    // twice.
    QStringList upkeep = {
        QStringLiteral("UPDATE Contagem_Chamadas SET Linhas = (SELECT COUNT(*) FROM Tbl_Simples)"),
        QStringLiteral("DELETE FROM Resumo_Chamadas"), QStringLiteral("DELETE FROM Resumo_Horas")};
    // VACUUM cannot run inside a transaction block, so these statements are executed one by one;
    // it comes last to see the finished tables.
    upkeep << store.dialect().summaryFills() << QStringLiteral("VACUUM ANALYZE");
    // Stops at the first statement that fails.
    return std::all_of(upkeep.begin(), upkeep.end(),
                       [&](const QString &statement) { return execute(db, statement); });
}

// Capture, a call every 20 ms, each committed alone and timed from its start to its commit.
class Capture
{
public:
    // The thread starts during construction, so m_thread must stay the last member: the loop uses
    // m_running and m_commits, which have to be initialised before it. stopAndReport() must be
    // called before the object goes, since destroying a std::thread not yet joined ends the
    // program.
    explicit Capture(const StoreConfig &config)
        : m_thread([this, config] {
              // Made inside the thread because a Qt database connection belongs to the thread that
              // created it.
              CallStore store(config, QStringLiteral("captura"));
              CapturedCalls captured(store);
              CallRow call;
              call.ramal = QStringLiteral("2001");
              // Today's date keeps these calls out of the purged month and out of the count of
              // January's calls left.
              call.dataFinal = QDate::currentDate();
              call.duracao = QStringLiteral("0:01:00");
              call.numeroDisc = QStringLiteral("02111987654321");
              int seconds = 0;
              while (m_running) {
                  call.horaFinal = QTime(0, 0).addSecs(++seconds % 86400);
                  m_commits.push_back(milliseconds(
                      [&] { captured.storeCaptured({call}, {}, QStringLiteral("pc1")); }));
                  // The pause comes after the commit, so a stall of 500 ms shows as one long
                  // commit, not as a queue of late ones.
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    void stopAndReport()
    {
        // The order matters: clear the flag, then join. A commit under way is finished and
        // recorded, and after the join m_commits can be read without a lock.
        m_running = false;
        m_thread.join();
        std::sort(m_commits.begin(), m_commits.end());
        const double longest = m_commits.empty() ? 0 : m_commits.back();
        // Percentiles are read by position in the sorted list: of 1000 commits the median is at
        // index 500 and the 99th percentile at 990. With no commits they print as 0.
        std::printf("  capture meanwhile: %zu commits, median %.1f ms, 99th percentile %.1f ms, "
                    "longest %.1f ms (target under 100 ms: ratio %.2f)\n",
                    m_commits.size(), m_commits.empty() ? 0 : m_commits[m_commits.size() / 2],
                    m_commits.empty() ? 0 : m_commits[m_commits.size() * 99 / 100], longest,
                    longest / 100);
    }

private:
    std::atomic<bool> m_running = true;
    std::vector<double> m_commits;
    std::thread m_thread;
};

QString writeSettings(const QTemporaryDir &folder, const StoreConfig &config)
{
    // The file is closed, and so flushed, when `file` goes out of scope, before a started program
    // reads it.
    const QString path = folder.filePath(QStringLiteral("b.conf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(settingsFor(config));
    return path;
}

// `parent` owns the returned process and deletes it. The data directory is pointed at the bench's
// temporary folder, so the program does not use the one of the user running the bench.
QProcess *startProgram(const QString &binary, const QStringList &arguments,
                       const QTemporaryDir &folder, QObject *parent)
{
    auto *program = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.path());
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(binary, arguments);
    program->waitForStarted();
    return program;
}

// A fingerprint of the table that does not depend on row order: each row's whole text is hashed
// and the hashes are added. A row lost, doubled or altered shifts the count or, barring a
// collision, the sum. Column order is part of the text, so it must be the same on both sides of a
// comparison.
std::pair<qint64, QString> rowsAndSum(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT COUNT(*), SUM(hashtext(t::text)) FROM Tbl_Simples t"));
    query.next();
    return {query.value(0).toLongLong(), query.value(1).toString()};
}

// The whole database, indexes included, in units of 10^9 bytes.
double diskGigabytes(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT pg_database_size(current_database())"));
    return query.next() ? query.value(0).toDouble() / 1e9 : 0;
}

// The bench's database goes when its figures are printed: the disk is shared.
void dropDatabase(const StoreConfig &config)
{
    // PostgreSQL refuses to drop a database that has sessions; FORCE ends those still connected.
    runOnServer(config, QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(config.database));
}

// One month purged by a build's --purge-before from a store of one form.
int purgeMonth(bool partitioned, qint64 calls, const QString &binary)
{
    QTemporaryDir folder;
    StoreConfig config = testStoreConfig(folder);
    // Here and for ensureMonths() below an empty result means success.
    if (!partitioned && !makeEarlierStore(config).isEmpty())
        return 1;
    CallStore store(config, uniqueName("expurgo"));
    store.open();
    // The two months' partitions are made before the fill, so that January sits in one of its own,
    // which the purge can drop whole.
    MonthPartitions months(store.database());
    if (partitioned && !months.ensureMonths(QDate(2025, 1, 1), QDate(2025, 2, 1)).isEmpty())
        return 1;
    // February gets a thirtieth of the calls, 100,000 for 3,000,000, as rows the purge has to
    // leave in place.
    const double filled = milliseconds([&] {
        fill(store, calls, QStringLiteral("2025-01-01"), 31);
        fill(store, calls / 30, QStringLiteral("2025-02-01"), 28);
    });
    std::printf("%s store: %lld calls in January 2025 and %lld in February, filled in %.0f s "
                "(%.1f GB)\n",
                partitioned ? "partitioned" : "one-table", calls, calls / 30, filled / 1000,
                diskGigabytes(store.database()));
    std::fflush(stdout);
    const QString settings = writeSettings(folder, config);
    // Started after the fill, so the commit times are those beside the purge, not beside the
    // loading.
    Capture capture(config);
    QObject owner;
    int status = -1;
    // When the archive is proven (its checksum recorded), as the store shows it.
    double provenMs = -1;
    QSqlQuery proven(store.database());
    const double ms = milliseconds([&] {
        QElapsedTimer timer;
        timer.start();
        QProcess *purge =
            startProgram(binary,
                         {QStringLiteral("--config"), settings, QStringLiteral("--purge-before"),
                          QStringLiteral("2025-02-01"), QStringLiteral("--archive"),
                          folder.filePath(QStringLiteral("janeiro.csv.gz"))},
                         folder, &owner);
        // Waits in steps of 50 ms and, until the checksum is first seen, asks for it after each
        // step. The moment noted can thus be late by about one step. If the purge takes 40 s and
        // the checksum shows at 30 s, the line below reports 30.0 s and then 10.0 s.
        while (!purge->waitForFinished(50)) {
            if (provenMs < 0 &&
                proven.exec(QStringLiteral("SELECT 1 FROM Expurgos WHERE Sha256 IS NOT NULL")) &&
                proven.next())
                provenMs = double(timer.elapsed());
        }
        status = purge->exitCode();
    });
    std::printf("  %s --purge-before 2025-02-01: exit %d in %.1f s: the archive proven after "
                "%.1f s, then %s in %.1f s\n",
                qPrintable(QFileInfo(binary).absoluteFilePath()), status, ms / 1000,
                provenMs / 1000,
                partitioned ? "the month's partition dropped" : "the calls deleted by rows",
                (ms - provenMs) / 1000);
    capture.stopAndReport();
    QSqlQuery left(store.database());
    left.exec(QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples WHERE Data_Final < '2025-02-01'"));
    left.next();
    std::printf("  calls of January left: %lld\n", left.value(0).toLongLong());
    std::fflush(stdout);
    // Both queries are emptied so that neither is live on the connection when the store closes,
    // and the store closes before its database is dropped.
    left = QSqlQuery();
    proven = QSqlQuery();
    store.close();
    dropDatabase(config);
    return status;
}

int convert(qint64 calls, int kills)
{
    QTemporaryDir folder;
    StoreConfig config = testStoreConfig(folder);
    if (!makeEarlierStore(config).isEmpty())
        return 1;
    CallStore store(config, uniqueName("conversao"));
    store.open();
    // 1095 days from 2023-01-01 end on 2025-12-30, as 2024 is a leap year.
    const double filled =
        milliseconds([&] { fill(store, calls, QStringLiteral("2023-01-01"), 3 * 365); });
    // Taken before capture starts, so it covers the filled calls alone.
    const auto before = rowsAndSum(store.database());
    std::printf("one-table store: %lld calls over three years, filled in %.0f s (%.1f GB)\n",
                before.first, filled / 1000, diskGigabytes(store.database()));
    std::fflush(stdout);
    const QString settings = writeSettings(folder, config);
    const QStringList arguments = {QStringLiteral("--config"), settings,
                                   QStringLiteral("--particionar")};
    // Capture's calls go after the check of the rows of before: it stops with the conversion.
    Capture capture(config);
    // A fixed seed: the same series of delays on each run of the bench.
    QRandomGenerator random(7);
    QElapsedTimer timer;
    timer.start();
    int killed = 0;
    int status = -1;
    // Runs until one exits with 0, at most `kills` + 5 times: 3 kills allow 8 runs, and no kills
    // allow 5. `owner` lives for one turn, so each turn's process object is deleted with it, also
    // on `continue`.
    for (int run = 0; status != 0 && run < kills + 5; ++run) {
        QObject owner;
        QProcess *program =
            startProgram(QStringLiteral(BILHETADOR_BINARY), arguments, folder, &owner);
        // Waits a random time under 20 s. A program that ends sooner is not killed and its exit
        // code counts, so there may be fewer kills than asked for. SIGKILL cannot be caught: the
        // program gets no chance to tidy up, and the next run starts from whatever was left in the
        // database.
        if (killed < kills && !program->waitForFinished(int(random.bounded(20'000)))) {
            ::kill(pid_t(program->processId()), SIGKILL);
            // The killed process must be gone before the next one starts on the same store.
            // `status` keeps its nonzero value, so the loop goes on.
            program->waitForFinished(-1);
            ++killed;
            continue;
        }
        program->waitForFinished(-1);
        status = program->exitCode();
    }
    // Includes the killed runs, so the calls per second printed are lower than those of one
    // undisturbed conversion.
    const double ms = double(timer.elapsed());
    capture.stopAndReport();
    std::printf("  --particionar: exit %d after %d kills in %.1f s (%.0f calls/s), %s\n", status,
                killed, ms / 1000, before.first / (ms / 1000),
                MonthPartitions(store.database()).isPartitioned() ? "partitioned"
                                                                  : "NOT partitioned");
    const auto after = rowsAndSum(store.database());
    QSqlQuery old(store.database());
    // Leaves out the calls capture added meanwhile. This rests on the fill having received codes 1
    // to N without a gap in a new store: with 10,000,000 calls, captured ones start at 10,000,001.
    old.exec(QStringLiteral("SELECT COUNT(*), SUM(hashtext(t::text)) FROM Tbl_Simples t WHERE Cod "
                            "<= %1")
                 .arg(before.first));
    old.next();
    const bool same =
        old.value(0).toLongLong() == before.first && old.value(1).toString() == before.second;
    std::printf("  rows of before: %lld, the sum of their hashes %s; %lld rows now (%.1f GB)\n",
                old.value(0).toLongLong(), same ? "the same" : "NOT the same", after.first,
                diskGigabytes(store.database()));
    old = QSqlQuery();
    store.close();
    dropDatabase(config);
    // Success needs both a conversion that ended with 0 and the rows of before unchanged.
    return status == 0 && same ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Exits with 2, apart from the 1 of a failed convert.
    if (!testingPostgres()) {
        std::printf("run it beside a PostgreSQL server: BILHETADOR_TEST_DRIVER=QPSQL "
                    "scripts/with-postgres %s\n",
                    argv[0]);
        return 2;
    }
    // Any word but "convert" runs the purge.
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("drop");
    if (mode == QLatin1String("convert")) {
        return convert(argc > 2 ? QByteArray(argv[2]).toLongLong() : 10'000'000,
                       argc > 3 ? QByteArray(argv[3]).toInt() : 0);
    }
    const qint64 calls = argc > 2 ? QByteArray(argv[2]).toLongLong() : 3'000'000;
    int status = purgeMonth(true, calls, QStringLiteral(BILHETADOR_BINARY));
    // The one-table store is measured only when another binary is named. The exit codes are
    // combined bit by bit, so the result is 0 only if both purges gave 0.
    if (argc > 3)
        status |= purgeMonth(false, calls, QString::fromLocal8Bit(argv[3]));
    return status;
}
