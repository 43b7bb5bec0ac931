// The benchmarks of questions, of the portal, of the cost reports and of ten capturing stations
// on a PostgreSQL store of a hundred million calls (BILHETADOR_BENCH_CALLS another number), three
// years from ten stations (largestore.h). The store is made once in a cluster kept in
// BILHETADOR_BENCH_PG_DATA (else /var/tmp/bilhetador-pgbench), filled by COPY with the server not
// waiting for the disk; a marker there tells its size and form, and a later run that asks for the
// same finds it ready. The measures run with the server as in service, each benchmark a process
// of its own, beside this one's binary, against the larger store's targets.
//
//   pgscale_bench                    fill when needed, then every benchmark
//   pgscale_bench --fill             only fill, and tell the size on disk
//   pgscale_bench query_bench ...    fill when needed, then the benchmarks named
//
// Prints figures and their ratio to the targets; asserts nothing.
#include "benchcluster.h"
#include "largestore.h"
#include "store/calllist.h"
#include "store/monthpartitions.h"
#include "store/storeschema.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QSqlQuery>
#include <sys/statvfs.h>

namespace {

const QString kDatabase = QStringLiteral("bilhetador");

// What the store in the cluster is: its calls and its form, the calls table partitioned by
// month as this program makes a new PostgreSQL store. Another form is filled again.
QString storeForm(qint64 calls, bool partitioned = true)
{
    return QStringLiteral("calls=%1\nform=%2\nschema=%3\nfill=%4\n")
        .arg(calls)
        .arg(partitioned ? QStringLiteral("partitioned") : QStringLiteral("unpartitioned"))
        .arg(StoreSchema::kVersion)
        .arg(largestore::kFillVersion);
}

QString markerPath()
{
    return benchClusterFolder() + QStringLiteral("/bilhetador-bench.txt");
}

StoreConfig storeConfig(const BenchCluster &cluster, const QString &database)
{
    StoreConfig config;
    config.driver = QStringLiteral("QPSQL");
    config.host = cluster.host();
    config.port = cluster.port();
    config.user = cluster.user();
    config.database = database;
    return config;
}

qint64 folderBytes(const QString &path)
{
    qint64 bytes = 0;
    QDirIterator files(path, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += files.nextFileInfo().size();
    return bytes;
}

double freeGigabytes(const QString &path)
{
    struct statvfs disk
    {
    };
    ::statvfs(path.toLocal8Bit().constData(), &disk);
    return double(disk.f_bavail) * disk.f_frsize / 1e9;
}

void makeStore(BenchCluster &cluster, qint64 calls)
{
    QFile::remove(markerPath());
    {
        CallStore admin(storeConfig(cluster, QStringLiteral("postgres")), QStringLiteral("admin"));
        admin.open();
        largestore::execute(admin.database(),
                            QStringLiteral("DROP DATABASE IF EXISTS ") + kDatabase);
        largestore::execute(admin.database(), QStringLiteral("CREATE DATABASE ") + kDatabase);
    }
    {
        StoreConfig config = storeConfig(cluster, kDatabase);
        config.pricing.plan.areaCode = largestore::kAreaCode;
        CallStore store(config, QStringLiteral("fill"));
        store.open();
        const int jobs = std::max(1, qEnvironmentVariableIntValue("BILHETADOR_BENCH_FILL_JOBS"));
        const double ms = milliseconds([&] {
            largestore::fill(store, calls,
                             qEnvironmentVariableIsSet("BILHETADOR_BENCH_FILL_JOBS") ? jobs : 4);
        });
        std::printf("filled in %.0f s\n", ms / 1000);
    }
    CallStore store(storeConfig(cluster, kDatabase), QStringLiteral("form"));
    store.open();
    const bool partitioned = MonthPartitions(store.database()).isPartitioned();
    QFile marker(markerPath());
    if (!marker.open(QIODevice::WriteOnly) ||
        marker.write(storeForm(calls, partitioned).toUtf8()) < 0)
        throw Failure(QStringLiteral("marcador não gravado: ") + marker.errorString());
}

void describe(const BenchCluster &cluster)
{
    CallStore store(storeConfig(cluster, kDatabase), QStringLiteral("sizes"));
    store.open();
    const qint64 calls = CallList(store).countCalls();
    // The calls table's partitions and their indexes, or the table itself.
    QSqlQuery sizes(store.database());
    sizes.exec(
        QStringLiteral("SELECT pg_database_size(current_database()), SUM(pg_table_size(relid)), "
                       "SUM(pg_indexes_size(relid)), COUNT(*) FILTER (WHERE isleaf) FROM "
                       "pg_partition_tree('tbl_simples')"));
    sizes.next();
    const qint64 database = sizes.value(0).toLongLong();
    const qint64 table = sizes.value(1).toLongLong();
    const qint64 indexes = sizes.value(2).toLongLong();
    const qint64 tables = sizes.value(3).toLongLong();
    const qint64 onDisk = folderBytes(cluster.folder());
    std::printf("store: %lld calls in %lld table(s); database %.2f GB (calls %.2f GB, their "
                "indexes %.2f GB), %.0f bytes a call; the cluster's folder %s %.2f GB on disk; "
                "%.1f GB free\n",
                calls, tables, database / 1e9, table / 1e9, indexes / 1e9, double(database) / calls,
                qPrintable(cluster.folder()), onDisk / 1e9, freeGigabytes(cluster.folder()));
    QSqlQuery each(store.database());
    each.exec(QStringLiteral("SELECT i.indexrelid::regclass::text, (SELECT "
                             "SUM(pg_relation_size(relid)) FROM pg_partition_tree(i.indexrelid)) "
                             "FROM pg_index i WHERE i.indrelid = 'tbl_simples'::regclass ORDER BY "
                             "2 DESC"));
    while (each.next()) {
        std::printf("  index %-34s %.2f GB\n", qPrintable(each.value(0).toString()),
                    each.value(1).toLongLong() / 1e9);
    }
    std::fflush(stdout);
}

int runBench(const BenchCluster &cluster, const QString &name)
{
    std::printf("\n== %s ==\n", qPrintable(name));
    std::fflush(stdout);
    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BILHETADOR_TEST_DRIVER"), QStringLiteral("QPSQL"));
    environment.insert(QStringLiteral("BILHETADOR_TEST_PG_HOST"), cluster.host());
    environment.insert(QStringLiteral("BILHETADOR_TEST_PG_PORT"), QString::number(cluster.port()));
    environment.insert(QStringLiteral("BILHETADOR_TEST_PG_USER"), cluster.user());
    environment.insert(QStringLiteral("BILHETADOR_BENCH_PG_STORE"), kDatabase);
    bench.setProcessEnvironment(environment);
    bench.start(QCoreApplication::applicationDirPath() + u'/' + name, QStringList());
    bench.waitForFinished(-1);
    return bench.exitCode();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList benches = app.arguments().mid(1);
    const bool fillOnly = benches.removeAll(QStringLiteral("--fill")) > 0;
    if (benches.isEmpty() && !fillOnly) {
        benches = {QStringLiteral("query_bench"), QStringLiteral("portal_bench"),
                   QStringLiteral("costreport_bench"), QStringLiteral("stations_bench")};
    }
    const qint64 calls = largestore::wantedCalls();
    try {
        QFile marker(markerPath());
        const bool ready = marker.open(QIODevice::ReadOnly) &&
                           QString::fromUtf8(marker.readAll()) == storeForm(calls);
        marker.close();
        BenchCluster cluster(ready ? BenchCluster::Mode::Service : BenchCluster::Mode::Fill);
        if (ready) {
            std::printf("the store of %lld calls in %s is ready\n", calls,
                        qPrintable(cluster.folder()));
        } else {
            makeStore(cluster, calls);
            cluster.restart(BenchCluster::Mode::Service);
        }
        describe(cluster);
        int failed = 0;
        for (const QString &bench : std::as_const(benches))
            failed += runBench(cluster, bench) != 0;
        return failed ? 1 : 0;
    } catch (const Failure &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
}
