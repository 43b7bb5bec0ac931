/*
 * Tests StationBeats and StationSilence together on temporary stores, since one writes the rows
 * that the other decides on. beatOf makes a beat, StationBeats stores it and list() reads it back
 * as StationState; watch() takes that list along with the store and returns the stations it told.
 * The mark silencioAvisado links the two: a claimed silence sets it and the station's next beat
 * clears it. The tests that need a store make their own, so they share no state. Times are counted
 * back from the current clock, so no test has to wait for a silence to pass.
 */
#include "capture/stationsilence.h"
#include "samplecall.h"
#include "store/capturedcalls.h"
#include "store/mailqueue.h"
#include "store/stationbeats.h"
#include "store/storeschema.h"
#include "store/webhookqueue.h"
#include "storefixture.h"

#include <latch>
#include <QSqlQuery>
#include <QTest>
#include <thread>

// The stations' heartbeats in the store: a row a station, its beat written over and read back,
// on a store of the previous schema too; and a silent station told once by several watchers at
// once, again only after it beat.
class TestStations : public QObject
{
    Q_OBJECT
private slots:
    void beatIsWrittenOverAndReadBack();
    void storeOfVersion25GetsTheTable();
    void silenceIsToldOnceByWatchersAtOnce();
    void ownStationAndFreshBeatsAreNotTold();
    void stateText_data();
    void stateText();
};

namespace {

// Leaves ultimoRegistro and encerrada as StationBeat has them; a test that needs either sets it on
// the beat returned. ligacaoDesde lies ten minutes before the beat, so the two times cannot be
// mixed up unseen.
StationBeat beatOf(const QString &estacao, const QDateTime &batida)
{
    StationBeat beat;
    beat.estacao = estacao;
    beat.batida = batida;
    beat.chamadasHoje = 7;
    beat.bytesDiario = 1234;
    beat.ligado = false;
    beat.ligacaoDesde = batida.addSecs(-600);
    beat.versao = QStringLiteral("1.2");
    beat.host = QStringLiteral("recepcao.local");
    return beat;
}

// Mail and webhooks set up, so that a silence told queues both.
AppSettings watcherSettings(const StoreConfig &config, const QString &station)
{
    AppSettings settings;
    settings.store = config;
    settings.station = station;
    settings.alarm.mailTo = {QStringLiteral("ti@example.com")};
    settings.mail.host = QStringLiteral("127.0.0.1");
    settings.mail.from = QStringLiteral("pabx@example.com");
    settings.webhook.url = QStringLiteral("http://127.0.0.1:9/");
    settings.webhook.alerts = true;
    return settings;
}

// Gives -1 when the query fails or has no row. No true count is negative, so a broken statement
// cannot pass for an empty table.
qint64 countOf(CallStore &store, const QString &sql)
{
    QSqlQuery query(store.database());
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

} // namespace

void TestStations::beatIsWrittenOverAndReadBack()
{
    TemporaryStore fixture;
    CallStore &store = *fixture.store;
    StationBeats beats(store);
    // A call stored before this run: its record is the station's last until one arrives.
    CapturedCalls(store).storeCaptured({sampleCall(QStringLiteral("2001"))},
                                       {QStringLiteral("2026-12-15.raw"), 80},
                                       QStringLiteral("pc1"));
    const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
    // Neither beat carries an ultimoRegistro: pc1's has to come from the call stored above under
    // its name, while pc2, without calls, must keep an invalid one.
    beats.beat(beatOf(QStringLiteral("pc1"), start));
    beats.beat(beatOf(QStringLiteral("pc2"), start));
    QList<StationState> stations = beats.list();
    QCOMPARE(stations.size(), 2);
    QCOMPARE(beats.count(), 2);
    const StationBeat &first = stations[0].beat;
    QCOMPARE(first.estacao, QStringLiteral("pc1"));
    QCOMPARE(first.batida, start);
    QVERIFY(first.ultimoRegistro.isValid());
    QCOMPARE(first.chamadasHoje, 7);
    QCOMPARE(first.bytesDiario, 1234);
    QCOMPARE(first.ligado, false);
    QCOMPARE(first.ligacaoDesde, start.addSecs(-600));
    QCOMPARE(first.versao, QStringLiteral("1.2"));
    QCOMPARE(first.host, QStringLiteral("recepcao.local"));
    QVERIFY(!stations[1].beat.ultimoRegistro.isValid());
    QCOMPARE(beats.callsOn(QStringLiteral("pc1"), QDate(2026, 12, 15)), 1);
    QCOMPARE(beats.callsOn(QStringLiteral("pc2"), QDate(2026, 12, 15)), 0);

    // The next beat replaces the row and clears a silence told.
    QVERIFY(beats.claimSilence(QStringLiteral("pc1"), start.addSecs(1), start.addSecs(30),
                               [](const StationState &) {}));
    // Checked before the next beat, as the invalid mark expected after it would prove nothing had
    // it never been set.
    QVERIFY(beats.list()[0].silencioAvisado.isValid());
    StationBeat later = beatOf(QStringLiteral("pc1"), start.addSecs(30));
    later.ligado = true;
    later.ultimoRegistro = start.addSecs(29);
    // Zero must overwrite the 1234 of the first beat like a plain value, and not be taken for
    // nothing to write.
    later.bytesDiario = 0;
    beats.beat(later);
    // The first argument limits the rows, the second skips some: list(1) gives pc1 alone and
    // list(1, 1) gives pc2, so pc1's newer beat did not move it in the order.
    stations = beats.list(1);
    QCOMPARE(stations.size(), 1);
    QCOMPARE(stations[0].beat.batida, start.addSecs(30));
    QCOMPARE(stations[0].beat.ultimoRegistro, start.addSecs(29));
    QCOMPARE(stations[0].beat.ligado, true);
    QCOMPARE(stations[0].beat.bytesDiario, 0);
    QVERIFY(!stations[0].silencioAvisado.isValid());
    QCOMPARE(beats.list(1, 1)[0].beat.estacao, QStringLiteral("pc2"));
}

// Takes a current store back by dropping the table and writing 25 as its version, then opens it
// again. The upgrade runs on opening, so the store has to be closed first; without it the beat
// would have no table to go to.
void TestStations::storeOfVersion25GetsTheTable()
{
    TemporaryStore fixture;
    fixture.store->open();
    QSqlQuery old(fixture.store->database());
    QVERIFY(old.exec("DROP TABLE Tbl_Estacoes"));
    QVERIFY(old.exec("UPDATE Versao_Esquema SET Versao = 25"));
    fixture.store->close();

    fixture.store->open();
    StationBeats(*fixture.store).beat(beatOf(QStringLiteral("pc1"), QDateTime::currentDateTime()));
    QCOMPARE(StationBeats(*fixture.store).count(), 1);
    QCOMPARE(StoreSchema(*fixture.store).version(), StoreSchema::kVersion);
}

// Watchers on connections of their own, let go at one moment, round after round: each round's
// silence gives one mail and one webhook alert.
void TestStations::silenceIsToldOnceByWatchersAtOnce()
{
    TemporaryStore fixture;
    CallStore &store = *fixture.store;
    constexpr int kRounds = 8;
    constexpr int kWatchers = 3;
    const auto silence = std::chrono::minutes(1);
    int told = 0;
    for (int round = 0; round < kRounds; ++round) {
        // It beat again, long ago: a new silence to tell.
        StationBeats(store).beat(
            beatOf(QStringLiteral("pc2"), QDateTime::currentDateTime().addSecs(-120)));
        // Made anew for each round, as a std::latch counts down once and cannot be set again.
        std::latch start(kWatchers);
        std::atomic<int> toldNow = 0;
        std::vector<std::thread> watchers;
        for (int each = 0; each < kWatchers; ++each) {
            watchers.emplace_back([&, each] {
                const AppSettings settings =
                    watcherSettings(fixture.config, QStringLiteral("vigia%1").arg(each));
                // A Qt SQL connection may be used only in the thread that made it, so each watcher
                // has a store object and a connection name of its own.
                CallStore own(settings.store, uniqueName("watcher"));
                own.open();
                // Read before the latch, so all three hold a list where pc2 is 120 seconds old,
                // past the one minute, and not yet told. The lists give the same answer to each;
                // what they do in the store must decide which one tells.
                const QList<StationState> stations = StationBeats(own).list();
                start.arrive_and_wait();
                toldNow += int(StationSilence(settings, silence, settings.station)
                                   .watch(own, stations, QDateTime::currentDateTime())
                                   .size());
            });
        }
        // Joined before the check: a failing QCOMPARE returns at once, and destroying a thread not
        // yet joined ends the program.
        for (std::thread &watcher : watchers)
            watcher.join();
        QCOMPARE(toldNow.load(), 1);
        told += toldNow;
    }
    QCOMPARE(countOf(store, "SELECT COUNT(*) FROM Correio WHERE Assunto = '[Bilhetador] Estação "
                            "pc2 em silêncio'"),
             told);
    QCOMPARE(countOf(store, "SELECT COUNT(*) FROM Webhooks WHERE Evento = 'aviso'"), told);
    const MailQueue::Letter letter = MailQueue(store).newest(1)[0];
    QCOMPARE(letter.to, QStringList{QStringLiteral("ti@example.com")});
    QCOMPARE(letter.subject, QStringLiteral("[Bilhetador] Estação pc2 em silêncio"));
}

// pc1 beat 300 seconds ago, past the minute, and pc2 10 seconds ago, within it. The order counts:
// the two calls that must tell nobody come while the mail queue is empty, and the one that tells
// pc1 leaves the mark which the last check relies on.
void TestStations::ownStationAndFreshBeatsAreNotTold()
{
    TemporaryStore fixture;
    CallStore &store = *fixture.store;
    const QDateTime now = QDateTime::currentDateTime();
    StationBeats(store).beat(beatOf(QStringLiteral("pc1"), now.addSecs(-300)));
    StationBeats(store).beat(beatOf(QStringLiteral("pc2"), now.addSecs(-10)));
    const AppSettings settings = watcherSettings(fixture.config, QStringLiteral("pc1"));
    const QList<StationState> stations = StationBeats(store).list();
    QCOMPARE(StationSilence(settings, std::chrono::minutes(1), QStringLiteral("pc1"))
                 .watch(store, stations, now),
             QStringList());
    // Without a silence set, nobody is told.
    QCOMPARE(StationSilence(settings, std::chrono::minutes(0), {}).watch(store, stations, now),
             QStringList());
    QCOMPARE(countOf(store, "SELECT COUNT(*) FROM Correio"), 0);
    // The portal watches every station, its host's own among them.
    QCOMPARE(
        StationSilence(settings, std::chrono::minutes(1), {}).watch(store, stations, now).size(),
        1);
    // The last beat of a stop on purpose is never told.
    StationBeat stopped = beatOf(QStringLiteral("pc3"), now.addSecs(-3600));
    stopped.encerrada = true;
    StationBeats(store).beat(stopped);
    // The flag has to come back from the store, as the last check reads the list anew. There pc1
    // is told already, pc2 is 40 seconds old, and pc3, over an hour old, is held back by this flag
    // alone.
    QVERIFY(StationBeats(store).list()[2].beat.encerrada);
    // Told already: not again until it beats.
    QCOMPARE(StationSilence(settings, std::chrono::minutes(1), {})
                 .watch(store, StationBeats(store).list(), now.addSecs(30)),
             QStringList());
}

void TestStations::stateText_data()
{
    // Zero or more counts seconds; a negative age means a stop that many minutes ago, so -60 is an
    // hour.
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<int>("silenceMinutes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("just beat") << 5 << 15 << "em dia";
    // 900 seconds against 15 minutes: the exact limit is still on time, and silence starts past
    // it.
    QTest::newRow("at the limit") << 15 * 60 << 15 << "em dia";
    // 1205 seconds are shown as 20 whole minutes, the 5 left over dropped.
    QTest::newRow("past it") << 20 * 60 + 5 << 15 << "silenciosa há 20 min";
    // With 0 minutes set, a limit still applies to the text: it lets these 100 seconds pass but
    // not the 180 of the next row.
    QTest::newRow("no silence set, two beats late") << 100 << 0 << "em dia";
    QTest::newRow("no silence set, long gone") << 3 * 60 << 0 << "silenciosa há 3 min";
    QTest::newRow("stopped") << -60 << 15 << "encerrada";
}

void TestStations::stateText()
{
    QFETCH(int, ageSeconds);
    QFETCH(int, silenceMinutes);
    QFETCH(QString, expected);
    const QDateTime now = QDateTime::currentDateTime();
    StationState station;
    station.beat = beatOf(QStringLiteral("pc1"), now.addSecs(-std::abs(ageSeconds) * 60));
    if (ageSeconds >= 0)
        station.beat.batida = now.addSecs(-ageSeconds);
    // A stop's last beat, an hour ago.
    station.beat.encerrada = ageSeconds < 0;
    const QString shown =
        StationSilence::stateText(station, now, std::chrono::minutes(silenceMinutes));
    if (station.beat.encerrada) {
        // The text carries the beat's own time, not known when the rows are written, so it is put
        // together here.
        QCOMPARE(shown, QStringLiteral("encerrada em ") +
                            station.beat.batida.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        QVERIFY(!StationSilence::looksSilent(station, now, std::chrono::minutes(silenceMinutes)));
        return;
    }
    QCOMPARE(shown, expected);
}

// Runs without a display, on QCoreApplication. The .moc file is included after it because the
// Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestStations)
#include "tst_stations.moc"
