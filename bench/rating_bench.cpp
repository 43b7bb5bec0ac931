// Classifying and pricing a million stored calls (what the backlog rating after the migration
// and --rerate do), beside a plain batched update of the two columns rating writes over the same
// rows, with the same indexes and day totals to keep: the limit. Target: at least half the
// limit. (A plain update of one unindexed-by-cost column is shown too: it pays for one index
// where a priced row pays for every index that holds its cost.) Then, after a correction of
// every tariff, a month priced again as --rerate does while another connection stores a call
// every 10 ms, as capture does: the longest that capture's commit waited. Target: 100 ms.
#include "benchclock.h"
#include "capture/ratingpass.h"
#include "store/callrating.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"
#include "store/tarifftable.h"

#include <atomic>
#include <cstdio>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int kCalls = 1'000'000;
constexpr int kBatch = 5000;

CallRow callAt(int row)
{
    const char *numbers[] = {"033334444",       "0987654321",   "00211133334444",
                             "002111987654321", "008001234567", "2001"};
    CallRow call;
    call.ramal = QString::number(2000 + row % 300);
    call.tronco = QStringLiteral("0001");
    // About 30,000 calls a day: the last month holds a million's last 900,000 or so.
    call.dataFinal = QDate(2026, 11, 1).addDays(row / 30'000);
    call.horaFinal = QTime(8, 0).addSecs(row % 36'000);
    call.duracao = QStringLiteral("0:0%1:%2").arg(row % 10).arg(row % 60, 2, 10, QChar(u'0'));
    call.numeroDisc = QString::fromLatin1(numbers[row % 6]);
    call.codUsuario = QStringLiteral("%1").arg(row % 500, 4, 10, QChar(u'0'));
    call.tipoChamada = QStringLiteral("1");
    return call;
}

void fill(CallStore &store)
{
    CapturedCalls calls(store);
    std::vector<CaptureOutcome> batch;
    for (int row = 0; row < kCalls; ++row) {
        batch.emplace_back(callAt(row));
        if (batch.size() == kBatch) {
            calls.storeCaptured(batch, {}, QStringLiteral("pc1"));
            batch.clear();
        }
    }
}

void report(const char *what, double value, const char *unit, double target, bool higherIsBetter)
{
    std::printf("%-58s %10.1f %s (target %.0f, ratio %.2f)\n", what, value, unit, target,
                higherIsBetter ? value / target : target / value);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    StoreConfig config;
    config.database = folder.filePath(QStringLiteral("Mev.sqlite"));
    {
        CallStore unpriced(config, QStringLiteral("fill"));
        const double filled = milliseconds([&] { fill(unpriced); });
        std::printf("%d unpriced calls stored in %.0f ms\n", kCalls, filled);
    }
    config.pricing.plan.areaCode = QStringLiteral("61");
    CallStore store(config, QStringLiteral("priced"));
    TariffTable(store).importTariffs(
        {{CallClass::Local, *Money::fromText("0,10"), 30, 6, QDate(2026, 1, 1)},
         {CallClass::Vc1, *Money::fromText("0,90"), 30, 6, QDate(2026, 1, 1)},
         {CallClass::Ldn, *Money::fromText("0,30"), 30, 6, QDate(2026, 1, 1)},
         {CallClass::Vc3, *Money::fromText("1,50"), 30, 6, QDate(2026, 1, 1)}});

    const double rated = milliseconds([&] {
        CallRating rating(store);
        CallRating::Batch batch;
        batch.onlyUnrated = true;
        batch.size = kBatch;
        while ((batch.afterCod = rating.rateBatch(batch)) > 0) {
        }
    });
    // The same rows written again without pricing: each gets another class and cost.
    auto plainUpdate = [&](const QString &sql, bool withCost) {
        return milliseconds([&] {
            QSqlDatabase db = store.database();
            QSqlQuery update(db);
            update.prepare(sql);
            for (int cod = 1; cod <= kCalls; ++cod) {
                if (cod % kBatch == 1)
                    db.transaction();
                update.addBindValue(QStringLiteral("LOCAL"));
                if (withCost)
                    update.addBindValue(cod % 97);
                update.addBindValue(cod);
                update.exec();
                if (cod % kBatch == 0 || cod == kCalls)
                    db.commit();
            }
        });
    };
    const double plain = plainUpdate(
        QStringLiteral("UPDATE Tbl_Simples SET Classe = ?, Custo = ? WHERE Cod = ?"), true);
    const double oneColumn =
        plainUpdate(QStringLiteral("UPDATE Tbl_Simples SET Classe = ? WHERE Cod = ?"), false);
    const double ratedRate = kCalls / (rated / 1000);
    const double plainRate = kCalls / (plain / 1000);
    std::printf("rating %d calls: %.0f ms, %.0f calls/s\n", kCalls, rated, ratedRate);
    std::printf("plain batched update of class and cost: %.0f ms, %.0f calls/s\n", plain,
                plainRate);
    std::printf("plain batched update of the class alone: %.0f ms, %.0f calls/s\n", oneColumn,
                kCalls / (oneColumn / 1000));
    std::printf("rating / limit: %.2f (target at least 0.50)\n", ratedRate / plainRate);

    TariffTable(store).importTariffs(
        {{CallClass::Local, *Money::fromText("0,12"), 30, 6, QDate(2026, 1, 1)},
         {CallClass::Vc1, *Money::fromText("0,95"), 30, 6, QDate(2026, 1, 1)},
         {CallClass::Ldn, *Money::fromText("0,35"), 30, 6, QDate(2026, 1, 1)},
         {CallClass::Vc3, *Money::fromText("1,60"), 30, 6, QDate(2026, 1, 1)}});
    // --rerate of a month while capture stores a call every 10 ms on a connection of its own.
    std::atomic<bool> rerating{true};
    std::atomic<qint64> longestCommitUs{0};
    std::atomic<int> commits{0};
    QThread *capture = QThread::create([&] {
        CallStore captureStore(config, QStringLiteral("capture"));
        captureStore.open();
        while (rerating) {
            QElapsedTimer commit;
            commit.start();
            CapturedCalls(captureStore).storeCaptured({callAt(0)}, {}, QStringLiteral("pc2"));
            longestCommitUs = std::max<qint64>(longestCommitUs, commit.nsecsElapsed() / 1000);
            ++commits;
            QThread::msleep(10);
        }
    });
    capture->start();
    const double month = milliseconds([&] {
        // As --rerate does it.
        RatingPass pass(store, CallRating::kPauseMs);
        QEventLoop loop;
        QObject::connect(&pass, &RatingPass::finished, &loop, &QEventLoop::quit);
        CallRating::Batch december;
        december.inicio = QDate(2026, 12, 1);
        december.fim = QDate(2026, 12, 31);
        pass.start(december);
        loop.exec();
    });
    rerating = false;
    capture->wait();
    delete capture;
    std::printf("--rerate of December (%.0f ms) beside %d capture commits\n", month,
                commits.load());
    report("longest capture commit during --rerate", double(longestCommitUs) / 1000, "ms", 100,
           false);
    return 0;
}
