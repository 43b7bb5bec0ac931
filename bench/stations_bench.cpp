// Four capture processes, each fed 10,000 records through its own pseudo-terminal at full speed,
// into one PostgreSQL server. Run beside a server: scripts/with-postgres
// build/bench/stations_bench. Prints the calls per second and checks that every call was stored
// once.
#include "pseudoterminal.h"
#include "recordgenerator.h"
#include "store/calllist.h"
#include "store/callstore.h"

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

constexpr int kStations = 4;
constexpr int kRecordsEach = 10'000;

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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("BILHETADOR_TEST_PG_HOST")) {
        std::fprintf(stderr, "run it beside a server: scripts/with-postgres %s\n", argv[0]);
        return 2;
    }
    {
        CallStore admin(serverConfig(QStringLiteral("postgres")), QStringLiteral("admin"));
        admin.open();
        QSqlQuery(admin.database()).exec(QStringLiteral("CREATE DATABASE estacoes"));
    }
    const StoreConfig config = serverConfig(QStringLiteral("estacoes"));
    CallStore store(config, QStringLiteral("reader"));
    store.open();

    QTemporaryDir folder;
    std::vector<std::unique_ptr<PseudoTerminal>> lines;
    std::vector<std::unique_ptr<QProcess>> stations;
    std::vector<QByteArray> streams;
    for (int i = 0; i < kStations; ++i) {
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
        RecordGenerator generator(quint32(100 + i));
        QByteArray stream;
        for (int n = 0; n < kRecordsEach; ++n)
            stream += generator.line();
        streams.push_back(stream);
    }
    QThread::msleep(1000); // the stations open their ports

    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> writers;
    for (int i = 0; i < kStations; ++i) {
        writers.emplace_back([&, i] {
            for (qsizetype at = 0; at < streams[i].size(); at += 4096)
                lines[i]->write(streams[i].mid(at, 4096));
        });
    }
    const qint64 total = qint64(kStations) * kRecordsEach;
    qint64 stored = 0;
    while (timer.elapsed() < 300'000) {
        stored = CallList(store).countCalls();
        if (stored >= total)
            break;
        QThread::msleep(20);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (std::thread &writer : writers)
        writer.join();
    for (auto &station : stations) {
        ::kill(pid_t(station->processId()), SIGTERM);
        station->waitForFinished(10'000);
    }
    const qint64 distinct =
        scalar(store, QStringLiteral("SELECT COUNT(DISTINCT Cod) FROM Tbl_Simples"));
    const qint64 perStation = scalar(
        store, QStringLiteral("SELECT MIN(n) FROM (SELECT COUNT(*) AS n FROM Tbl_Simples GROUP BY "
                              "Estacao) AS s"));
    std::printf("%d stations x %d records into one PostgreSQL server: %lld of %lld stored in "
                "%.2f s = %.0f calls/s; distinct Cod %lld; fewest from one station %lld\n",
                kStations, kRecordsEach, stored, total, seconds, stored / seconds, distinct,
                perStation);
    return stored == total && distinct == total && perStation == kRecordsEach ? 0 : 1;
}
