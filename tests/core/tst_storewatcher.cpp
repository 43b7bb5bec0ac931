/*
 * Opens two connections to one store and lets a StoreWatcher on the first listen for what the
 * second stores or deletes. QSignalSpy::wait runs the event loop meanwhile, and the spy is cleared
 * between changes so that its count belongs to one step alone.
 */
#include "samplecall.h"
#include "store/calllist.h"
#include "store/capturedcalls.h"
#include "store/storewatcher.h"
#include "storefixture.h"

#include <QSignalSpy>
#include <QTest>

// Changes made through another connection, as by another station or desk, are heard within a
// second.
class TestStoreWatcher : public QObject
{
    Q_OBJECT
private slots:
    void hearsOtherStations();
    void closedStoreIsNotWatched();
};

void TestStoreWatcher::hearsOtherStations()
{
    TemporaryStore desk;
    desk.store->open();
    // A connection name of its own keeps this apart from the desk's connection.
    CallStore station(desk.config, uniqueName("station"));
    station.open();
    StoreWatcher watcher(*desk.store);
    watcher.start();
    QSignalSpy changed(&watcher, &StoreWatcher::changed);

    const QList<qint64> cods =
        CapturedCalls(station).storeCaptured({sampleCall("2001")}, {}, "pc2");
    QVERIFY(changed.wait(1000));
    changed.clear();
    CallList(station).deleteCall(cods.first());
    QVERIFY(changed.wait(1000));
    changed.clear();

    // Nothing happening is quiet.
    QTest::qWait(2 * StoreWatcher::kPollMs);
    QCOMPARE(changed.size(), 0);
}

void TestStoreWatcher::closedStoreIsNotWatched()
{
    TemporaryStore desk;
    StoreWatcher watcher(*desk.store);
    watcher.start();
    QSignalSpy changed(&watcher, &StoreWatcher::changed);
    // Two polls long, time enough for a watcher that took the unopened store as changed to signal.
    QTest::qWait(2 * StoreWatcher::kPollMs);
    QCOMPARE(changed.size(), 0);
}

QTEST_GUILESS_MAIN(TestStoreWatcher)
#include "tst_storewatcher.moc"
