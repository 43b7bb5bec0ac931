/*
 * Compares CallListModel, row by row, with a plain list of the Cods that should be in the store.
 * fill() stores calls, deletes some and returns the remaining Cods in order, so the index in that
 * list is the row the model must use. The model reads the store on reload(); later changes must go
 * through appendCalls() and deleteCall(), which keep its rows and the views' signals in step.
 */
#include "samplecall.h"
#include "store/calllist.h"
#include "models/calllistmodel.h"
#include "store/capturedcalls.h"
#include "storefixture.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

// The lazily loaded call list: every row shows the right call whatever the order it is reached
// in, across gaps left by deletions, appends and deletions through the list.
class TestCallListModel : public QObject
{
    Q_OBJECT
private slots:
    void rowsInAnyOrder_data();
    void rowsInAnyOrder();
    void appendAndDelete();
    void displayFollowsRegionalSettings();
    void closedStoreShowsEmptyList();
};

namespace {

// Stores `count` calls and deletes every Cod for which `deleted` holds; returns the Cods left.
QList<qint64> fill(CallStore &store, int count, const std::function<bool(qint64)> &deleted)
{
    std::vector<CaptureOutcome> outcomes;
    for (int i = 0; i < count; ++i)
        outcomes.emplace_back(sampleCall(QString::number(i)));
    const QList<qint64> cods = CapturedCalls(store).storeCaptured(outcomes, {"a.raw", 1}, "pc1");
    QList<qint64> left;
    // Cods are not given out again here, so a deletion shifts rows without renumbering calls. With
    // every 7th deleted, row 6 holds Cod 8.
    for (qint64 cod : cods) {
        if (deleted(cod))
            CallList(store).deleteCall(cod);
        else
            left << cod;
    }
    return left;
}

} // namespace

void TestCallListModel::rowsInAnyOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("gapEvery"); // 0: no gaps
    QTest::addColumn<quint32>("seed");
    // The columns are calls stored, gap and seed. A fixed seed repeats the same shuffle on each
    // run, so a failure can be reproduced.
    QTest::newRow("no gaps") << 3000 << 0 << 1u;
    QTest::newRow("every 7th deleted") << 3000 << 7 << 2u;
    QTest::newRow("runs of deletions") << 5000 << 3 << 3u;
    QTest::newRow("less than a chunk") << 100 << 5 << 4u;
    // More chunks than the model keeps.
    QTest::newRow("many chunks") << CallListModel::kChunkRows * (CallListModel::kMaxChunks + 10)
                                 << 11 << 5u;
}

void TestCallListModel::rowsInAnyOrder()
{
    QFETCH(int, count);
    QFETCH(int, gapEvery);
    QFETCH(quint32, seed);
    TemporaryStore fixture;
    fixture.store->open();
    // Testing gapEvery first matters: with 0 the remainder would be a division by zero.
    const QList<qint64> cods =
        fill(*fixture.store, count, [&](qint64 cod) { return gapEvery && cod % gapEvery == 0; });
    CallListModel model(*fixture.store, RegionalSettings());
    model.reload();
    QCOMPARE(model.rowCount(), cods.size());

    QList<int> order(cods.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), QRandomGenerator(seed));
    // The last row first, as a jump to the end does; then at random.
    order.prepend(int(cods.size()) - 1);
    for (int row : order)
        QCOMPARE(model.codAt(row), cods[row]);
    // Rows before the first and past the last give 0, which is no call's Cod.
    QCOMPARE(model.codAt(-1), 0);
    QCOMPARE(model.codAt(int(cods.size())), 0);
    QCOMPARE(model.rowOf(cods.last()), cods.size() - 1);
}

void TestCallListModel::appendAndDelete()
{
    TemporaryStore fixture;
    fixture.store->open();
    QList<qint64> cods = fill(*fixture.store, 1000, [](qint64) { return false; });
    CallListModel model(*fixture.store, RegionalSettings());
    model.reload();
    QCOMPARE(model.codAt(999), 1000); // loads the last chunk

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The calls go into the store first; the model is then told only of the new Cods, 1001 and
    // 1002, and must announce both in a single insertion.
    cods += CapturedCalls(*fixture.store)
                .storeCaptured({sampleCall(QString::number(1)), sampleCall(QString::number(2))},
                               {"a.raw", 2}, "pc1");
    model.appendCalls(cods.mid(1000));
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.rowCount(), 1002);
    QCOMPARE(model.codAt(1001), 1002);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The rows are those at the time of each deletion. After 500 and 0 are gone 1000 calls remain,
    // so 999 is the last row and codAt(1000) asks past the end. The Cods deleted are 501, 1 and
    // 1002.
    for (int row : {500, 0, 999}) {
        model.codAt(row + 1); // a loaded chunk after the row must not go stale
        model.deleteCall(cods[row]);
        // The list must lose the same row as the model, or the next Cod picked and the final
        // comparison would be off by one.
        cods.removeAt(row);
    }
    QCOMPARE(removed.size(), 3);
    // The count is asked of the store, to show that the calls were deleted there and not just
    // hidden by the model.
    QCOMPARE(CallList(*fixture.store).countCalls(), 999);
    QCOMPARE(model.rowCount(), 999);
    for (int row = 0; row < cods.size(); ++row)
        QCOMPARE(model.codAt(row), cods[row]);
}

void TestCallListModel::displayFollowsRegionalSettings()
{
    TemporaryStore fixture;
    fixture.store->open();
    fill(*fixture.store, 1, [](qint64) { return false; });
    // Month first and a 12-hour clock, so a date or time format fixed in the model would show.
    RegionalSettings regional;
    regional.shortDateFormat = QStringLiteral("M/d/yy");
    regional.longTimeFormat = QStringLiteral("h:mm:ss AP");
    CallListModel model(*fixture.store, regional);
    model.reload();
    QCOMPARE(model.data(model.index(0, CallListModel::Cod)).toString(), "1");
    QCOMPARE(model.data(model.index(0, CallListModel::DataFinal)).toString(), "12/15/26");
    QCOMPARE(model.data(model.index(0, CallListModel::HoraFinal)).toString(), "10:00:00 AM");
    QCOMPARE(model.data(model.index(0, CallListModel::Ramal)).toString(), "0");
    // The header is compared letter for letter, with a cedilla and a plain a.
    QCOMPARE(model.headerData(CallListModel::Duracao, Qt::Horizontal).toString(),
             QStringLiteral("Duraçao"));
    QCOMPARE(model.columnCount(), 9);
}

void TestCallListModel::closedStoreShowsEmptyList()
{
    TemporaryStore fixture;
    // The store is deliberately left unopened: reload() must end with no rows instead of failing.
    CallListModel model(*fixture.store, RegionalSettings());
    model.reload();
    QCOMPARE(model.rowCount(), 0);
    // Row 0 lies outside an empty model, so the answer must be an empty QVariant.
    QCOMPARE(model.data(model.index(0, 0)), QVariant());
}

QTEST_GUILESS_MAIN(TestCallListModel)
#include "tst_calllistmodel.moc"
