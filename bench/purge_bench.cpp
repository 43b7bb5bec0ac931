// A year purged from a store of ten million calls (three years of them) while capture goes on
// storing a call every 20 ms on a connection of its own: the purge's time, the archive checked
// against the calls removed, and capture's commits (the longest against the 100 ms target).
// An argument gives another number of calls. Prints figures; asserts nothing.
#include "benchclock.h"
#include "files/callarchive.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <thread>
#include <vector>

namespace {

const QDate kFirstDay(2023, 1, 1);
constexpr int kDays = 3 * 365;

// In statements of SQLite's own, a million calls each; the indexes are made again afterwards,
// which is quicker than keeping them row by row.
bool fill(CallStore &store, qint64 calls)
{
    QSqlDatabase db = store.database();
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA cache_size=-524288"));
    QStringList indexes;
    query.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                              "tbl_name = 'Tbl_Simples' AND sql IS NOT NULL"));
    QStringList names;
    while (query.next()) {
        names << query.value(0).toString();
        indexes << query.value(1).toString();
    }
    for (const QString &name : names)
        query.exec(QStringLiteral("DROP INDEX ") + name);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO Tbl_Simples (Ramal, Tronco, Data_Final, Hora_Final, \"Duraçao\", "
        "Numero_Disc, Cod_Usuario, Tipo_Chamada, Estacao, Classe, Custo, Segundos) "
        "WITH RECURSIVE n(i) AS (SELECT :from UNION ALL SELECT i + 1 FROM n WHERE i < :to - 1) "
        "SELECT 2000 + i % 300, printf('%04d', i % 40), "
        "date(:first, '+' || (i * :days / :calls) || ' days'), "
        "time('08:00:00', '+' || (i % 36000) || ' seconds'), "
        "printf('0:0%d:%02d', i % 10, i % 60), printf('021119%08d', i % 100000000), "
        "printf('%04d', i % 500), 'S', 'pc1', 'DDD', 1234, (i % 10) * 60 + i % 60 FROM n"));
    for (qint64 from = 0; from < calls; from += 1'000'000) {
        insert.bindValue(QStringLiteral(":from"), from);
        insert.bindValue(QStringLiteral(":to"), std::min(calls, from + 1'000'000));
        insert.bindValue(QStringLiteral(":calls"), calls);
        insert.bindValue(QStringLiteral(":first"), kFirstDay.toString(Qt::ISODate));
        insert.bindValue(QStringLiteral(":days"), kDays);
        if (!insert.exec()) {
            std::printf("fill failed: %s\n", qPrintable(insert.lastError().text()));
            return false;
        }
    }
    for (const QString &index : indexes) {
        if (!query.exec(index)) {
            std::printf("index failed: %s\n", qPrintable(query.lastError().text()));
            return false;
        }
    }
    // The store counts, sums and indexes the numbers of the calls it stores by batch itself:
    // those of these statements are added here, else the first delete finds them missing.
    QStringList upkeep = {
        QStringLiteral("UPDATE Contagem_Chamadas SET Linhas = (SELECT COUNT(*) FROM Tbl_Simples)"),
        QStringLiteral("DELETE FROM Resumo_Chamadas"), QStringLiteral("DELETE FROM Resumo_Horas")};
    upkeep << store.dialect().summaryFills()
           << QStringLiteral("INSERT INTO Numeros_Discados (Numeros_Discados) VALUES ('rebuild')");
    for (const QString &statement : std::as_const(upkeep)) {
        if (!query.exec(statement)) {
            std::printf("upkeep failed: %s\n", qPrintable(query.lastError().text()));
            return false;
        }
    }
    query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    query.exec(QStringLiteral("PRAGMA cache_size=-2000"));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 calls = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10'000'000;
    QTemporaryDir folder;
    StoreConfig config;
    config.database = folder.filePath(QStringLiteral("Mev.sqlite"));
    CallStore store(config, QStringLiteral("expurgo"));
    store.open();
    bool ok = false;
    const double filled = milliseconds([&] { ok = fill(store, calls); });
    if (!ok)
        return 1;
    std::printf("store of %lld calls over %d days filled in %.0f s\n", calls, kDays, filled / 1000);

    // Capture: a call every 20 ms, each committed alone, timed from its start to its commit.
    std::atomic<bool> purging = true;
    std::vector<double> commits;
    std::thread capture([&] {
        CallStore captureStore(config, QStringLiteral("captura"));
        CapturedCalls captured(captureStore);
        CallRow call;
        call.ramal = QStringLiteral("2001");
        call.dataFinal = QDate::currentDate();
        call.horaFinal = QTime(10, 0);
        call.duracao = QStringLiteral("0:01:00");
        call.numeroDisc = QStringLiteral("02111987654321");
        while (purging) {
            commits.push_back(
                milliseconds([&] { captured.storeCaptured({call}, {}, QStringLiteral("pc1")); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const QString archive = folder.filePath(QStringLiteral("ate-2023.csv.gz"));
    PurgeRecord purge;
    const double purgeMs =
        milliseconds([&] { purge = purgeCallsBefore(store, kFirstDay.addYears(1), archive); });
    purging = false;
    capture.join();

    QProcess zcat;
    zcat.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("zcat '%1' | wc -l").arg(archive)});
    zcat.waitForFinished(-1);
    const qint64 archivedLines = zcat.readAllStandardOutput().trimmed().toLongLong() - 1;
    std::sort(commits.begin(), commits.end());
    const double longest = commits.empty() ? 0 : commits.back();
    std::printf("purge of the calls before %s: %lld calls in %.1f s (%.0f calls/s); archive %s "
                "of %.0f MB holds %lld calls (%s)\n",
                qPrintable(purge.ate.toString(Qt::ISODate)), purge.chamadas, purgeMs / 1000,
                purge.chamadas / (purgeMs / 1000), qPrintable(QFileInfo(archive).fileName()),
                QFileInfo(archive).size() / 1e6, archivedLines,
                archivedLines == purge.chamadas ? "the same" : "NOT the same");
    std::printf("capture meanwhile: %zu commits, median %.1f ms, 99th percentile %.1f ms, "
                "longest %.1f ms (target under 100 ms: ratio %.2f)\n",
                commits.size(), commits.empty() ? 0 : commits[commits.size() / 2],
                commits.empty() ? 0 : commits[commits.size() * 99 / 100], longest, longest / 100);
    return 0;
}
