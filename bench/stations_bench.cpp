// Capture processes, each fed 10,000 records through its own pseudo-terminal at full speed, into
// one PostgreSQL server: one station alone, then BILHETADOR_BENCH_STATIONS of them at once (4
// unless told), and each one's rate beside the lone station's (target: at least 0.8 of it). Run
// beside a server: scripts/with-postgres build/bench/stations_bench, into a database of its own;
// or by pgscale_bench, into the larger store, from which the captured calls are deleted again.
// Prints the calls per second and checks that every call was stored once.
#include "pseudoterminal.h"
#include "recordgenerator.h"
#include "store/calllist.h"
#include "store/callstore.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <thread>
#include <vector>

namespace {

constexpr int kRecordsEach = 10'000;
constexpr double kShareTarget = 0.8;

StoreConfig serverConfig(const QString &database)
{
    StoreConfig config;
    config.driver = QStringLiteral("QPSQL");
    config.host = qEnvironmentVariable("BILHETADOR_TEST_PG_HOST");
    config.port = qEnvironmentVariableIntValue("BILHETADOR_TEST_PG_PORT");
    config.user = qEnvironmentVariable("BILHETADOR_TEST_PG_USER");
    config.database = database;
    return config;
}

qint64 scalar(CallStore &store, const QString &sql)
{
    QSqlQuery query(store.database());
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

// Whether every call of a run was stored once, each station's all.
struct Run
{
    double seconds = 0;
    qint64 stored = 0;
    bool whole = false;
};

// `count` capture processes at once, each fed its records as fast as the line takes them, until
// every call is in the store. Only the calls after `afterCod` are counted.
Run capture(const StoreConfig &config, CallStore &store, int count, qint64 afterCod, quint32 seed)
{
    QTemporaryDir folder;
    std::vector<std::unique_ptr<PseudoTerminal>> lines;
    std::vector<std::unique_ptr<QProcess>> stations;
    std::vector<QByteArray> streams;
    for (int i = 0; i < count; ++i) {
        lines.push_back(std::make_unique<PseudoTerminal>());
        const QString settings = folder.filePath(QStringLiteral("estacao%1.conf").arg(i));
        QFile file(settings);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("[Mev]\ndriver=QPSQL\ndatabase=%1\nhost=%2\nport=%3\nuser=%4\n"
                                  "[ComPort]\nport=%5\nflowControl=none\nstation=estacao%6\n")
                       .arg(config.database, config.host)
                       .arg(config.port)
                       .arg(config.user, lines.back()->path())
                       .arg(i)
                       .toUtf8());
        file.close();
        auto station = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           folder.filePath(QStringLiteral("dados%1").arg(i)));
        station->setProcessEnvironment(environment);
        station->start(QStringLiteral(BILHETADOR_BINARY),
                       {QStringLiteral("--capture"), QStringLiteral("--config"), settings});
        station->waitForStarted();
        stations.push_back(std::move(station));
        RecordGenerator generator(seed + quint32(i));
        QByteArray stream;
        for (int n = 0; n < kRecordsEach; ++n)
            stream += generator.line();
        streams.push_back(stream);
    }
    QThread::msleep(1000); // the stations open their ports

    const QString after = QString::number(afterCod);
    // The store's own count, which capture keeps, read at every turn: light beside the stations.
    const qint64 countBefore = CallList(store).countCalls();
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> writers;
    for (int i = 0; i < count; ++i) {
        writers.emplace_back([&, i] {
            for (qsizetype at = 0; at < streams[i].size(); at += 4096)
                lines[i]->write(streams[i].mid(at, 4096));
        });
    }
    const qint64 total = qint64(count) * kRecordsEach;
    Run run;
    while (timer.elapsed() < 300'000) {
        run.stored = CallList(store).countCalls() - countBefore;
        if (run.stored >= total)
            break;
        QThread::msleep(20);
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    for (std::thread &writer : writers)
        writer.join();
    for (auto &station : stations) {
        ::kill(pid_t(station->processId()), SIGTERM);
        station->waitForFinished(10'000);
    }
    const qint64 distinct = scalar(
        store, QStringLiteral("SELECT COUNT(DISTINCT Cod) FROM Tbl_Simples WHERE Cod > ") + after);
    const qint64 perStation = scalar(
        store, QStringLiteral("SELECT MIN(n) FROM (SELECT COUNT(*) AS n FROM Tbl_Simples WHERE "
                              "Cod > %1 GROUP BY Estacao) AS s")
                   .arg(after));
    std::printf("%d station(s) x %d records: %lld of %lld stored in %.2f s = %.0f calls/s, "
                "%.0f a station; distinct Cod %lld; fewest from one station %lld\n",
                count, kRecordsEach, run.stored, total, run.seconds, run.stored / run.seconds,
                run.stored / run.seconds / count, distinct, perStation);
    run.whole = run.stored == total && distinct == total && perStation == kRecordsEach;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("BILHETADOR_TEST_PG_HOST")) {
        std::fprintf(stderr, "run it beside a server: scripts/with-postgres %s\n", argv[0]);
        return 2;
    }
    const int count = std::max(1, qEnvironmentVariableIntValue("BILHETADOR_BENCH_STATIONS") ?: 4);
    // The larger store's calls stay as they were: what the stations stored goes again.
    const QString large = qEnvironmentVariable("BILHETADOR_BENCH_PG_STORE");
    if (large.isEmpty()) {
        CallStore admin(serverConfig(QStringLiteral("postgres")), QStringLiteral("admin"));
        admin.open();
        QSqlQuery(admin.database()).exec(QStringLiteral("CREATE DATABASE estacoes"));
    }
    const StoreConfig config = serverConfig(large.isEmpty() ? QStringLiteral("estacoes") : large);
    CallStore store(config, QStringLiteral("reader"));
    store.open();
    std::printf("into a store of %lld calls\n", CallList(store).countCalls());
    const auto lastCod = [&] {
        return scalar(store, QStringLiteral("SELECT COALESCE(MAX(Cod), 0) FROM Tbl_Simples"));
    };
    const qint64 before = lastCod();
    const Run alone = capture(config, store, 1, before, 100);
    const Run together = capture(config, store, count, lastCod(), 200);
    const double share =
        (together.stored / together.seconds / count) / (alone.stored / alone.seconds);
    std::printf("  each of %d stations at once beside one alone      %8.2f (target at least %.1f: "
                "ratio %.2f)\n",
                count, share, kShareTarget, share / kShareTarget);
    if (!large.isEmpty()) {
        QSqlQuery(store.database())
            .exec(QStringLiteral("DELETE FROM Tbl_Simples WHERE Cod > %1").arg(before));
        // Else the next benchmark's reads through the indexes visit the table's pages again.
        QSqlQuery(store.database())
            .exec(QStringLiteral("VACUUM ANALYZE Tbl_Simples, Resumo_Chamadas, Resumo_Horas"));
        std::printf("the captured calls deleted again: %lld calls\n", CallList(store).countCalls());
    }
    return alone.whole && together.whole ? 0 : 1;
}
