#pragma once
// A PostgreSQL cluster kept between runs of the benchmarks in a folder of its own
// (BILHETADOR_BENCH_PG_DATA, else /var/tmp/bilhetador-pgbench): made by initdb the first time,
// started on a free loopback port with its socket in the folder, stopped when the object goes.
// Run as root, the server runs as the postgres user, as scripts/with-postgres does it.
// BILHETADOR_BENCH_PG_OPTIONS adds options of the server.
#include "common/failure.h"

#include <algorithm>
#include <netinet/in.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <sys/socket.h>
#include <unistd.h>

inline QString benchClusterFolder()
{
    return qEnvironmentVariable("BILHETADOR_BENCH_PG_DATA",
                                QStringLiteral("/var/tmp/bilhetador-pgbench"));
}

class BenchCluster
{
public:
    // How the server runs: for the fill, without waiting for the disk (a crash loses the
    // cluster, which is then made again); for the measures, as a store in service.
    enum class Mode { Fill, Service };

    explicit BenchCluster(Mode mode) : m_folder(benchClusterFolder())
    {
        m_bin = newestBin();
        QDir().mkpath(m_folder);
        if (::geteuid() == 0) {
            m_owner = QStringLiteral("postgres");
            run(QStringLiteral("chown"), {QStringLiteral("postgres"), m_folder}, false);
        } else {
            m_owner = qEnvironmentVariable("USER", QStringLiteral("postgres"));
        }
        if (!QFile::exists(dataFolder() + QStringLiteral("/PG_VERSION"))) {
            run(m_bin + QStringLiteral("/initdb"),
                {QStringLiteral("-D"), dataFolder(), QStringLiteral("-E"), QStringLiteral("UTF8"),
                 QStringLiteral("--locale=C.UTF-8"), QStringLiteral("-U"), m_owner,
                 QStringLiteral("--auth=trust")});
        }
        start(mode);
    }
    ~BenchCluster() { stop(); }
    BenchCluster(const BenchCluster &) = delete;
    BenchCluster &operator=(const BenchCluster &) = delete;

    QString folder() const { return m_folder; }
    QString host() const { return m_folder; }
    int port() const { return m_port; }
    QString user() const { return m_owner; }

    // Stops the server and starts it again the other way.
    void restart(Mode mode)
    {
        stop();
        start(mode);
    }

private:
    static QString newestBin()
    {
        QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        if (versions.isEmpty())
            throw Failure(QStringLiteral("PostgreSQL não está instalado"));
        return QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
    }

    QString dataFolder() const { return m_folder + QStringLiteral("/data"); }

    // A port no one listens on now: the kernel's choice for a socket bound to port 0.
    static int freePort()
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ::close(probe);
            throw Failure(QStringLiteral("sem porta livre para o servidor"));
        }
        ::close(probe);
        return ntohs(address.sin_port);
    }

    void start(Mode mode)
    {
        // A run killed before it stopped its server left it running: stopped now, to be started
        // the way this run needs it.
        if (QFile::exists(dataFolder() + QStringLiteral("/postmaster.pid"))) {
            run(m_bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), dataFolder(), QStringLiteral("-m"), QStringLiteral("fast"),
                 QStringLiteral("-w"), QStringLiteral("stop")},
                true, false);
        }
        m_port = freePort();
        QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 "
                                         "-c shared_buffers=1GB -c effective_cache_size=4GB "
                                         "-c max_connections=200")
                              .arg(m_folder)
                              .arg(m_port);
        if (mode == Mode::Fill) {
            options +=
                QStringLiteral(" -c fsync=off -c synchronous_commit=off -c full_page_writes=off "
                               "-c wal_level=minimal -c max_wal_senders=0 -c max_wal_size=2GB "
                               "-c checkpoint_timeout=1h -c maintenance_work_mem=1GB "
                               "-c max_parallel_maintenance_workers=3 -c autovacuum=off");
        }
        // More of them for a look inside, e.g. "-c log_min_duration_statement=200".
        options += u' ' + qEnvironmentVariable("BILHETADOR_BENCH_PG_OPTIONS");
        run(m_bin + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"),
             m_folder + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-o"),
             options, QStringLiteral("start")});
        m_running = true;
    }

    void stop()
    {
        if (!m_running)
            return;
        run(m_bin + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), dataFolder(), QStringLiteral("-m"), QStringLiteral("fast"),
             QStringLiteral("-w"), QStringLiteral("stop")});
        m_running = false;
    }

    void run(const QString &program, QStringList arguments, bool asOwner = true,
             bool mustSucceed = true) const
    {
        QString command = program;
        if (asOwner && ::geteuid() == 0) {
            arguments.prepend(program);
            arguments =
                QStringList{QStringLiteral("-u"), m_owner, QStringLiteral("--")} + arguments;
            command = QStringLiteral("runuser");
        }
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command, arguments);
        if ((!process.waitForFinished(-1) || process.exitCode() != 0) && mustSucceed) {
            throw Failure(QStringLiteral("%1 falhou: %2")
                              .arg(program, QString::fromLocal8Bit(process.readAll())));
        }
    }

    QString m_folder;
    QString m_bin;
    QString m_owner;
    int m_port = 0;
    bool m_running = false;
};
