#pragma once
// The store the benchmarks of questions share: ten million calls over two years (about 410,000 a
// month), 500 users and 300 extensions in 12 departments. A SQLite store is kept in /var/tmp
// between runs (BILHETADOR_BENCH_STORE names another file); with BILHETADOR_TEST_DRIVER=QPSQL
// (scripts/with-postgres) it is a PostgreSQL database, filled at each run. With
// BILHETADOR_BENCH_LEGS=P (0 to 10) P% of the records are a call's second leg, the record before
// it its first, in a store file of their own. With BILHETADOR_BENCH_PG_STORE the benchmarks run on
// the larger PostgreSQL store that pgscale_bench made (largestore.h), against its own targets.
#include "benchclock.h"
#include "benchcluster.h"
#include "common/failure.h"
#include "store/calllist.h"
#include "store/callstore.h"
#include "store/sqldialect.h"
#include "store/storesql.h"
#include "storefixture.h"

#include <algorithm>
#include <cstdio>
#include <QSqlError>
#include <QSqlQuery>
#include <unistd.h>

namespace benchstore {

constexpr qint64 kCalls = 10'000'000;
constexpr int kPerDay = 13'700; // 730 days

// The benchmark runs on the larger store that pgscale_bench made, already filled.
inline bool onLargeStore()
{
    return !qEnvironmentVariableIsEmpty("BILHETADOR_BENCH_PG_STORE");
}

// A target for the ten-million-call store, or for the larger one.
inline double target(double tenMillion, double larger)
{
    return onLargeStore() ? larger : tenMillion;
}

// The percentage of records that are a call's later leg, 0 to 10.
inline int laterLegsPercent()
{
    return std::clamp(qEnvironmentVariableIntValue("BILHETADOR_BENCH_LEGS"), 0, 10);
}

// Calls made by the store itself, in time order, so that ten million take minutes, not hours.
inline QString fillStatement(bool postgres)
{
    if (postgres) {
        return QStringLiteral(
                   "INSERT INTO Tbl_Simples (Ramal, Tronco, Data_Final, Hora_Final, \"Duraçao\", "
                   "Numero_Disc, Cod_Usuario, Tipo_Chamada, Estacao, Classe, Custo, Segundos, "
                   "Chave_Chamada, Perna) "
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
                   "s * 25, s, CASE WHEN l THEN 'k' || (i - i % 10 + 1)::text END, "
                   "CASE WHEN l THEN (i % 10)::int END "
                   "FROM (SELECT i, (i * 7919) % 900 + 5 AS s, i % 10 IN (1, 2) AND (i / 10) % 10 "
                   "< %3 AS l FROM generate_series(0::bigint, %2) AS i) AS g")
            .arg(kPerDay)
            .arg(kCalls - 1)
            .arg(laterLegsPercent());
    }
    return QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %2), "
               "g(i, s, l) AS (SELECT i, (i * 7919) % 900 + 5, i % 10 IN (1, 2) AND (i / 10) % 10 "
               "< %3 FROM n) "
               "INSERT INTO Tbl_Simples (Ramal, Tronco, Data_Final, Hora_Final, \"Duraçao\", "
               "Numero_Disc, Cod_Usuario, Tipo_Chamada, Estacao, Classe, Custo, Segundos, "
               "Chave_Chamada, Perna) "
               "SELECT CAST(2000 + (i * 31) % 300 AS TEXT), '0012', "
               "date('2025-01-01', '+' || (i / %1) || ' days'), "
               "time(25200 + (i % %1) * 43200 / %1, 'unixepoch'), "
               "printf('%d:%02d:%02d', s / 3600, (s / 60) % 60, s % 60), "
               "'0' || (11 + i % 80) || printf('%08d', (i * 2654435761) % 100000000), "
               "printf('%04d', (i * 17) % 500), 'S', "
               "CASE WHEN i % 10 = 0 THEN 'pc2' ELSE 'pc1' END, "
               "CASE i % 5 WHEN 1 THEN 'VC1' WHEN 2 THEN 'LDN' WHEN 3 THEN 'VC2' ELSE 'LOCAL' END, "
               "s * 25, s, CASE WHEN l THEN 'k' || (i - i % 10 + 1) END, "
               "CASE WHEN l THEN i % 10 END FROM g")
        .arg(kPerDay)
        .arg(kCalls - 1)
        .arg(laterLegsPercent());
}

// Run as it is: PostgreSQL cannot prepare ALTER TABLE or ANALYZE.
inline void execute(CallStore &store, const QString &sql)
{
    QSqlQuery query(store.database());
    if (!query.exec(sql))
        throw Failure(query.lastError().text());
}

inline void fill(CallStore &store)
{
    store.open();
    if (onLargeStore() || CallList(store).countCalls() >= kCalls)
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
            // The store counts, sums and (SQLite) indexes the numbers of the calls it stores
            // itself by batch: those of one statement are counted here.
            for (const char *statement :
                 {"UPDATE Contagem_Chamadas SET Linhas = (SELECT COUNT(*) FROM Tbl_Simples)",
                  "DELETE FROM Resumo_Chamadas", "DELETE FROM Resumo_Horas"})
                execute(store, QString::fromLatin1(statement));
            for (const QString &fill : store.dialect().summaryFills())
                execute(store, fill);
            if (store.isPostgres()) {
                execute(store, QStringLiteral("ALTER TABLE Tbl_Simples ENABLE TRIGGER USER"));
            } else {
                execute(store, QStringLiteral("INSERT INTO Numeros_Discados (Numeros_Discados) "
                                              "VALUES ('rebuild')"));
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
        // As a store in service is: its statistics known and, on PostgreSQL, vacuumed (else the
        // vacuum of the new rows starts by itself in the middle of the measures).
        execute(store,
                store.isPostgres() ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("ANALYZE"));
    });
    std::printf("filled in %.0f s: %lld calls\n", ms / 1000, CallList(store).countCalls());
}

inline long residentKilobytes()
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
inline double median(const std::function<void()> &work)
{
    double runs[3];
    for (double &run : runs)
        run = milliseconds(work);
    std::sort(std::begin(runs), std::end(runs));
    return runs[1];
}

inline void report(const char *what, double ms, double target)
{
    std::printf("  %-46s %8.1f ms (target %.0f: ratio %.2f)\n", what, ms, target, ms / target);
}

// The bench store's settings: SQLite in /var/tmp, a new PostgreSQL database, or the larger store.
inline StoreConfig benchStoreConfig(const QTemporaryDir &folder)
{
    if (onLargeStore()) {
        StoreConfig config;
        config.driver = QStringLiteral("QPSQL");
        config.host = qEnvironmentVariable("BILHETADOR_TEST_PG_HOST");
        config.port = qEnvironmentVariableIntValue("BILHETADOR_TEST_PG_PORT");
        config.user = qEnvironmentVariable("BILHETADOR_TEST_PG_USER");
        config.database = qEnvironmentVariable("BILHETADOR_BENCH_PG_STORE");
        // Kept beside the store, as the audit's chain in it is.
        config.auditAnchor = benchClusterFolder() + QStringLiteral("/auditoria.ancora");
        config.secretsKey = benchClusterFolder() + QStringLiteral("/segredos.chave");
        return config;
    }
    StoreConfig config = testStoreConfig(folder);
    if (config.isSqlite()) {
        const int legs = laterLegsPercent();
        config.database = qEnvironmentVariable(
            "BILHETADOR_BENCH_STORE",
            legs ? QStringLiteral("/var/tmp/bilhetador-10M-pernas%1.sqlite").arg(legs)
                 : QStringLiteral("/var/tmp/bilhetador-10M.sqlite"));
    }
    return config;
}

} // namespace benchstore
