#pragma once
// A PostgreSQL store of many calls (BILHETADOR_BENCH_CALLS, a hundred million unless told) over
// three years, from ten stations, 3,000 extensions and 5,000 user codes in 30 departments, some
// calls in two legs, filled by COPY from several connections at once. The calls are priced by the
// store's own rating (a pool of dialled numbers and durations priced once, each call taking one),
// stored without the indexes and the summaries' triggers, which are made after as the program's
// own statements make them: the indexes as the schema creates them, the summaries by the store's
// fills, the count of calls counted. A marker in the cluster's folder tells the size and form of
// the store in it, so that a later run with the same finds it ready.
#include "benchclock.h"
#include "call/callcolumns.h"
#include "common/failure.h"
#include "store/callrating.h"
#include "store/callstore.h"
#include "store/monthpartitions.h"
#include "store/sqldialect.h"
#include "store/storesql.h"
#include "store/tarifftable.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <mutex>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <thread>
#include <vector>

namespace largestore {

const QDate kFirstDay(2024, 1, 1);
const QDate kLastDay(2026, 12, 31);
// Changed with what the calls are made of: a store of another fill is made again.
constexpr int kFillVersion = 4;
constexpr int kStations = 10;
constexpr int kExtensions = 3000; // 2000 to 4999
constexpr int kUsers = 5000;      // 0000 to 4999
constexpr int kDepartments = 30;
constexpr int kPool = 1 << 18;
// The site's own area: the calls are priced as dialled from it.
const QString kAreaCode = QStringLiteral("11");
// Of every 40 calls, one is transferred: two legs of one key.
constexpr int kLegEvery = 40;

inline qint64 wantedCalls()
{
    const qint64 asked = qEnvironmentVariable("BILHETADOR_BENCH_CALLS").toLongLong();
    return asked > 0 ? asked : 100'000'000;
}

inline quint64 mixed(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// What a dialled number and its duration make of a call, as the store's rating wrote it: the
// columns Duraçao to Numero_Contato less those the call's place and person give, COPY's text.
struct PricedCall
{
    QByteArray duracao, numero, tipo, classe, custo, segundos, direcao, atendida, toque, secreta,
        contato;
};

inline QByteArray copyText(const QVariant &value)
{
    return value.isNull() ? QByteArrayLiteral("\\N") : value.toString().toUtf8();
}

// Numbers of the forms an exchange prints: local fixed and mobile, long distance by an operator,
// mobile elsewhere, free calls; an incoming call's caller; some calls unanswered.
inline std::vector<PricedCall> pricedPool(CallStore &store)
{
    const QDate since = kFirstDay.addYears(-1);
    TariffTable(store).importTariffs({{CallClass::Local, *Money::fromText("0,10"), 30, 6, since},
                                      {CallClass::Vc1, *Money::fromText("0,90"), 30, 6, since},
                                      {CallClass::Vc2, *Money::fromText("1,20"), 30, 6, since},
                                      {CallClass::Vc3, *Money::fromText("1,50"), 30, 6, since},
                                      {CallClass::Ldn, *Money::fromText("0,30"), 30, 6, since},
                                      {CallClass::Ldi, *Money::fromText("2,50"), 30, 6, since}});
    CallRating rating(store);
    std::vector<PricedCall> pool;
    pool.reserve(kPool);
    static const char *const areas[] = {"11", "21", "31", "41", "51", "61", "71", "81", "19", "48"};
    for (quint64 p = 0; p < kPool; ++p) {
        const quint64 h = mixed(p ^ 0x51ed);
        CallRow call;
        call.ramal = QStringLiteral("2000");
        call.tronco = QStringLiteral("0012");
        call.dataFinal = QDate(2025, 6, 15);
        call.horaFinal = QTime(10, 0);
        const int kind = int(h % 100);
        // Fixed lines begin with 2 to 5, mobiles with 9 and eight more digits.
        const QString digits8 = QString::number(20000000 + (h >> 8) % 40000000);
        const QString area = QString::fromLatin1(areas[(h >> 40) % 10]);
        // As the exchange prints them, after its exit digit 0; the site's area is kAreaCode.
        if (kind < 40)
            call.numeroDisc = u'0' + digits8;
        else if (kind < 55)
            call.numeroDisc = QStringLiteral("09") + digits8;
        else if (kind < 70)
            call.numeroDisc = QStringLiteral("0021") + area + digits8;
        else if (kind < 78)
            call.numeroDisc = QStringLiteral("0015") + area + u'9' + digits8;
        else if (kind < 80)
            call.numeroDisc = QStringLiteral("00800") + digits8.left(7);
        else
            call.numeroDisc = u'0' + area + (kind % 2 ? u'9' + digits8 : digits8);
        const bool incoming = kind >= 80;
        call.tipoChamada = incoming ? QStringLiteral("E") : QStringLiteral("S");
        call.direcao = call.tipoChamada;
        const bool answered = !incoming || (h >> 50) % 5 != 0;
        call.atendida = answered;
        call.toque = int((h >> 20) % 30);
        call.secreta = false;
        // Most calls short, some long: up to about half an hour.
        const int seconds = answered ? int(5 + ((h >> 32) % 180) * ((h >> 44) % 10 + 1)) : 0;
        call.duracao = QStringLiteral("%1:%2:%3")
                           .arg(seconds / 3600)
                           .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                           .arg(seconds % 60, 2, 10, QChar(u'0'));
        const QVariantList v = rating.callValues(call, QStringLiteral("pc1"));
        // Ramal, Tronco, Data_Final, Hora_Final, Duraçao, Numero_Disc, Cod_Usuario,
        // Tipo_Chamada, Estacao, Classe, Custo, Segundos, Direcao, Atendida, Toque, Secreta,
        // Numero_Contato
        pool.push_back({copyText(v[4]), copyText(v[5]), copyText(v[7]), copyText(v[9]),
                        copyText(v[10]), copyText(v[11]), copyText(v[12]), copyText(v[13]),
                        copyText(v[14]), copyText(v[15]), copyText(v[16])});
    }
    return pool;
}

inline void execute(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw Failure(sql + QStringLiteral(": ") + query.lastError().text());
}

// A connection of the thread's own to the store, and its libpq handle.
class Connection
{
public:
    explicit Connection(const CallStore &store)
        : m_name(QStringLiteral("fill%1").arg(quintptr(this)))
    {
        const StoreConfig &config = store.config();
        QSqlDatabase db = QSqlDatabase::addDatabase(config.driver, m_name);
        db.setHostName(config.host);
        db.setPort(config.port);
        db.setUserName(config.user);
        db.setDatabaseName(config.database);
        if (!db.open())
            throw Failure(db.lastError().text());
    }
    ~Connection()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name); }
    PGconn *handle() const
    {
        const QVariant native = database().driver()->handle();
        return *static_cast<PGconn *const *>(native.data());
    }

private:
    QString m_name;
};

struct Day
{
    QByteArray text;
    qint64 firstRow;
};

// The rows [from, to) of the calls in time order, Cod their place plus one, through COPY.
inline void copyRows(const CallStore &store, const std::vector<PricedCall> &pool, qint64 total,
                     qint64 from, qint64 to, std::atomic<qint64> &done)
{
    Connection connection(store);
    PGconn *pg = connection.handle();
    const QString columns =
        QStringLiteral("Cod, ") + insertedCallColumns() + QStringLiteral(", Chave_Chamada, Perna");
    PGresult *started = PQexec(
        pg, QStringLiteral("COPY Tbl_Simples (%1) FROM STDIN").arg(columns).toUtf8().constData());
    if (PQresultStatus(started) != PGRES_COPY_IN)
        throw Failure(QString::fromUtf8(PQerrorMessage(pg)));
    PQclear(started);
    const qint64 days = kFirstDay.daysTo(kLastDay) + 1;
    QByteArray buffer;
    buffer.reserve(1 << 21);
    qint64 day = from * days / total;
    auto firstRowOf = [&](qint64 d) { return (d * total + days - 1) / days; };
    QByteArray dayText = kFirstDay.addDays(day).toString(Qt::ISODate).toLatin1();
    qint64 dayFirst = firstRowOf(day);
    qint64 dayNext = firstRowOf(day + 1);
    for (qint64 i = from; i < to; ++i) {
        while (i >= dayNext) {
            ++day;
            dayText = kFirstDay.addDays(day).toString(Qt::ISODate).toLatin1();
            dayFirst = dayNext;
            dayNext = firstRowOf(day + 1);
        }
        // The working day, 07:00 to 19:00, in time order.
        const qint64 second =
            7 * 3600 + (i - dayFirst) * 43200 / std::max<qint64>(1, dayNext - dayFirst);
        const int legPlace = int(i % kLegEvery);
        const bool secondLeg = legPlace == kLegEvery - 1 && i > dayFirst;
        const bool firstLeg = legPlace == kLegEvery - 2 && i + 1 < dayNext;
        const qint64 caller = secondLeg ? i - 1 : i;
        const quint64 h = mixed(quint64(caller));
        int ramal = int(h % kExtensions);
        if (secondLeg)
            ramal = (ramal + kStations) % kExtensions; // transferred to another extension
        const PricedCall &priced = pool[mixed(quint64(i) ^ 0xca11) % kPool];
        const bool outgoing = priced.tipo == "S";
        char head[160];
        const int n = std::snprintf(head, sizeof head, "%lld\t%d\t%04d\t%s\t%02lld:%02lld:%02lld\t",
                                    i + 1, 2000 + ramal, int(h >> 40) % 64 + 1, dayText.constData(),
                                    second / 3600, second / 60 % 60, second % 60);
        buffer.append(head, n);
        buffer += priced.duracao + '\t' + priced.numero + '\t';
        if (outgoing) {
            // A person uses the same few extensions: the code goes with the extension.
            char code[8];
            std::snprintf(code, sizeof code, "%04d", int((ramal * 5 + (h >> 20) % 5) % kUsers));
            buffer += code;
        } else {
            buffer += "\\N";
        }
        char station[8];
        std::snprintf(station, sizeof station, "pc%d", ramal % kStations + 1);
        buffer += '\t' + priced.tipo + '\t' + station + '\t' + priced.classe + '\t' + priced.custo +
                  '\t' + priced.segundos + '\t' + priced.direcao + '\t' + priced.atendida + '\t' +
                  priced.toque + '\t' + priced.secreta + '\t' + priced.contato + '\t';
        if (firstLeg || secondLeg) {
            char key[64];
            std::snprintf(key, sizeof key, "%lld\t%d\n", caller + 1, secondLeg ? 2 : 1);
            buffer += key;
        } else {
            buffer += "\\N\t\\N\n";
        }
        if (buffer.size() > (1 << 20)) {
            if (PQputCopyData(pg, buffer.constData(), int(buffer.size())) != 1)
                throw Failure(QString::fromUtf8(PQerrorMessage(pg)));
            done += 1;
            buffer.clear();
        }
    }
    if (PQputCopyData(pg, buffer.constData(), int(buffer.size())) != 1 ||
        PQputCopyEnd(pg, nullptr) != 1)
        throw Failure(QString::fromUtf8(PQerrorMessage(pg)));
    PGresult *ended = PQgetResult(pg);
    if (PQresultStatus(ended) != PGRES_COMMAND_OK)
        throw Failure(QString::fromUtf8(PQerrorMessage(pg)));
    PQclear(ended);
    while (PGresult *rest = PQgetResult(pg))
        PQclear(rest);
}

// Runs work(job) for each of `jobs` jobs, each on a thread of its own, and throws the failure
// one of them met once all have ended.
inline void onWorkers(int jobs, const std::function<void(int job)> &work)
{
    std::mutex failedLock;
    QString failed;
    std::vector<std::thread> workers;
    for (int job = 0; job < jobs; ++job) {
        workers.emplace_back([&, job] {
            try {
                work(job);
            } catch (const Failure &error) {
                std::lock_guard lock(failedLock);
                failed = error.message();
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    if (!failed.isEmpty())
        throw Failure(failed);
}

// Runs each statement on one of `jobs` connections at once.
inline void runAtOnce(const CallStore &store, const QStringList &statements, int jobs)
{
    std::atomic<int> next = 0;
    onWorkers(jobs, [&](int) {
        Connection connection(store);
        for (int i = next++; i < statements.size(); i = next++) {
            const double ms = milliseconds([&] { execute(connection.database(), statements[i]); });
            std::printf("  %.0f s: %s\n", ms / 1000, qPrintable(statements[i].left(90)));
            std::fflush(stdout);
        }
    });
}

inline QStringList column(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw Failure(query.lastError().text());
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return values;
}

inline void fillDirectory(CallStore &store)
{
    store.inTransaction(QStringLiteral("fill"), [&] {
        for (int user = 0; user < kUsers; ++user) {
            runSql(store,
                   QStringLiteral("INSERT INTO Usuarios (Usuario, Nome, Setor) VALUES (?, ?, ?)"),
                   {QString::number(user).rightJustified(4, u'0'),
                    QStringLiteral("Usuário %1").arg(user),
                    QStringLiteral("Setor %1").arg(user / 5 % kDepartments + 1)},
                   QStringLiteral("fill"));
        }
        for (int ramal = 0; ramal < kExtensions; ++ramal) {
            runSql(store,
                   QStringLiteral("INSERT INTO Ramais (Ramal, Nome, Setor) VALUES (?, ?, ?)"),
                   {QString::number(2000 + ramal), QStringLiteral("Ramal %1").arg(2000 + ramal),
                    QStringLiteral("Setor %1").arg(ramal % kDepartments + 1)},
                   QStringLiteral("fill"));
        }
    });
}

// Fills an empty store with `total` calls on `jobs` connections at once.
inline void fill(CallStore &store, qint64 total, int jobs)
{
    const QSqlDatabase db = store.database();
    // As a store in service has them: a partition for each month of the calls.
    MonthPartitions partitions(db);
    if (partitions.isPartitioned()) {
        const QString failed = partitions.ensureMonths(kFirstDay, kLastDay);
        if (!failed.isEmpty())
            throw Failure(failed);
    }
    fillDirectory(store);
    std::printf("pricing %d numbers and durations...\n", kPool);
    std::fflush(stdout);
    const std::vector<PricedCall> pool = pricedPool(store);
    // The indexes the schema made, but the primary key, made again once the calls are in.
    const QStringList indexes = column(
        db, QStringLiteral("SELECT indexdef FROM pg_indexes WHERE tablename = 'tbl_simples' AND "
                           "indexname NOT IN (SELECT conname FROM pg_constraint)"));
    for (const QString &name :
         column(db, QStringLiteral("SELECT indexname FROM pg_indexes WHERE tablename = "
                                   "'tbl_simples' AND indexname NOT IN (SELECT conname FROM "
                                   "pg_constraint)")))
        execute(db, QStringLiteral("DROP INDEX ") + name);
    execute(db, QStringLiteral("ALTER TABLE Tbl_Simples DISABLE TRIGGER USER"));
    std::printf("copying %lld calls on %d connections...\n", total, jobs);
    std::fflush(stdout);
    const double copied = milliseconds([&] {
        std::atomic<qint64> done = 0;
        onWorkers(jobs, [&](int job) {
            copyRows(store, pool, total, total * job / jobs, total * (job + 1) / jobs, done);
        });
    });
    std::printf("copied in %.0f s (%.0f calls/s)\n", copied / 1000, total / (copied / 1000));
    execute(db, QStringLiteral("SELECT setval(pg_get_serial_sequence('tbl_simples', 'cod'), %1)")
                    .arg(total));
    std::printf("indexes and summaries...\n");
    std::fflush(stdout);
    const double indexed = milliseconds([&] {
        // A partitioned table's index is told as made ON ONLY the table, without its
        // partitions' own.
        QStringList after;
        for (const QString &index : indexes)
            after << QString(index).replace(QStringLiteral(" ON ONLY "), QStringLiteral(" ON "));
        after << QStringLiteral("DELETE FROM Resumo_Chamadas; ") +
                     store.dialect().summaryFills().at(0)
              << QStringLiteral("DELETE FROM Resumo_Horas; ") + store.dialect().summaryFills().at(1)
              << QStringLiteral(
                     "UPDATE Contagem_Chamadas SET Linhas = (SELECT COUNT(*) FROM Tbl_Simples)");
        runAtOnce(store, after, jobs);
    });
    std::printf("indexed and summed in %.0f s\n", indexed / 1000);
    execute(db, QStringLiteral("ALTER TABLE Tbl_Simples ENABLE TRIGGER USER"));
    // A store in service adds to its summaries as the calls come, in time order: a period's rows
    // lie together, as its calls do.
    const double clustered = milliseconds([&] {
        runAtOnce(store,
                  {QStringLiteral("CLUSTER Resumo_Chamadas USING Resumo_Chamadas_pkey"),
                   QStringLiteral("CLUSTER Resumo_Horas USING Resumo_Horas_pkey")},
                  2);
    });
    std::printf("summaries in time order in %.0f s\n", clustered / 1000);
    // As a store in service is: vacuumed (else the vacuum of the new rows starts in the middle
    // of the measures), its statistics known.
    const double vacuumed = milliseconds([&] {
        execute(db, QStringLiteral("VACUUM ANALYZE"));
        execute(db, QStringLiteral("CHECKPOINT"));
    });
    std::printf("vacuumed and analysed in %.0f s\n", vacuumed / 1000);
}

} // namespace largestore
