/*
 * Stores calls made of several records and checks how the store ties them together, through
 * CallQuery, the table model, the purge and the summary of later legs. storeCalls() lays down
 * eight legs whose figures the expected texts are worked out from, and storeCallsAcrossMidnight()
 * adds four more that straddle a day and a year. Totals are checked against fixed texts or against
 * the sum of the rows, so two separate paths through the query must agree. Two tests take the
 * schema back to an earlier version and reopen the store to check its upgrade.
 */
#include "call/duration.h"
#include "common/failure.h"
#include "files/archivefile.h"
#include "files/callarchive.h"
#include "models/callquerymodel.h"
#include "samplecall.h"
#include "store/calllist.h"
#include "store/callquery.h"
#include "store/capturedcalls.h"
#include "store/importedcalls.h"
#include "store/legsummary.h"
#include "store/storeschema.h"
#include "storefixture.h"
#include "tariff/money.h"

#include <latch>
#include <QSqlQuery>
#include <QTest>
#include <thread>

// A call that rang a group or was transferred arrives as several records, its legs, tied by the
// exchange's call id: the store numbers each leg in its call, and the calls query shows a call per
// row with its legs added up, or each leg.
class TestCallLegs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void legsAreNumberedAsTheyCome();
    void legsOfTwoCapturesAtOnceNumberedApart();
    void migratesKeepingEveryCallAsOneLeg();
    void callsAddTheirLegsUp_data();
    void callsAddTheirLegsUp();
    void legsBeneathACall();
    void purgeArchivesEveryLeg();
    void legSummaryFollowsEveryChange_data();
    void legSummaryFollowsEveryChange();
    void migratesVersion25SummingTheLegs();

private:
    std::unique_ptr<TemporaryStore> m_fixture;
};

namespace {

// Builds one record on sampleCall()'s day. An empty key makes a record that belongs to no larger
// call. The duration is given in seconds and written in the text form the records use.
CallRow leg(const char *key, const char *ramal, const char *direcao, std::optional<bool> atendida,
            int toque, int seconds, QTime time)
{
    CallRow call = sampleCall(QString::fromUtf8(ramal), time);
    call.chaveChamada = QString::fromUtf8(key);
    call.direcao = QString::fromUtf8(direcao);
    call.atendida = atendida;
    call.toque = toque;
    call.duracao = durationText(seconds);
    return call;
}

// Station pc1: call A came in, rang 2001 unanswered, was answered by 2002 and passed on to 2003;
// call B went out from 2001, which passed it to 2004; call C is a record of its own. Station pc2:
// a call with A's key, a call of its own, which 2005 answered twice.
void storeCalls(CallStore &store)
{
    // The order of these records fixes their Cod, and several tests rely on it. The integer
    // division at the end rounds up to whole minutes: 180 seconds cost 3,00, 60 cost 1,00 and 30
    // also cost 1,00, making 5,00 in all.
    CapturedCalls captured(store);
    captured.storeCaptured({leg("A", "2001", "E", false, 10, 0, QTime(10, 0)),
                            leg("B", "2001", "S", true, 0, 180, QTime(11, 0))},
                           {}, QStringLiteral("pc1"));
    // The later legs in another transaction, C between them.
    captured.storeCaptured({leg("A", "2002", "E", true, 5, 60, QTime(10, 1)),
                            leg("", "2002", "S", true, 0, 30, QTime(12, 0)),
                            leg("A", "2003", "E", true, 3, 120, QTime(10, 3)),
                            leg("B", "2004", "S", true, 0, 60, QTime(11, 4))},
                           {}, QStringLiteral("pc1"));
    // The same extension answering again, back from hold, passes nothing on.
    captured.storeCaptured({leg("A", "2005", "I", true, 0, 20, QTime(13, 0)),
                            leg("A", "2005", "I", true, 0, 40, QTime(13, 2))},
                           {}, QStringLiteral("pc2"));
    // A real per minute started for the outgoing legs; the others cost nothing, as priced.
    QVERIFY(QSqlQuery(store.database())
                .exec(QStringLiteral("UPDATE Tbl_Simples SET Custo = ((Segundos + 59) / 60) * "
                                     "10000 WHERE Direcao = 'S'")));
}

// The view is left at its default, which shows one row per call. Tests that want each leg set
// CallView::Legs themselves.
CallFilter december()
{
    CallFilter filter;
    filter.inicio = QDate(2026, 12, 1);
    filter.fim = QDate(2026, 12, 31);
    return filter;
}

// All the totals go into one text, so a single comparison covers them and a failure shows every
// figure. With the legs view, the first figure counts legs.
QString totalsText(const CallQuery::Totals &totals)
{
    return QStringLiteral("%1 calls, %2 s, %3, %4 in, %5 internal, %6 unanswered")
        .arg(totals.calls)
        .arg(totals.seconds)
        .arg(Money::fromUnits(totals.costUnits).toText())
        .arg(totals.incoming)
        .arg(totals.internal)
        .arg(totals.unanswered);
}

// Extension, legs, duration, ring time, cost, answered, answered by, passed on by.
QString rowText(const QueriedCall &call)
{
    // Ring time, cost and answered are optional: a missing value leaves its field empty, while
    // zero is written out.
    return QStringList{call.call.ramal,
                       QString::number(call.pernas),
                       call.call.duracao,
                       call.call.toque ? QString::number(*call.call.toque) : QString(),
                       call.custo ? Money::fromUnits(*call.custo).toText() : QString(),
                       call.call.atendida ? QString::number(int(*call.call.atendida)) : QString(),
                       call.atendidaPor,
                       call.transferidaPor}
        .join(u'|');
}

// Takes over a query that has already run; a QSqlQuery built from a text and a database runs at
// once. Nulls come back as "-" so that they differ from empty text.
QStringList column(QSqlQuery &&query)
{
    QStringList values;
    while (query.next())
        values << (query.value(0).isNull() ? QStringLiteral("-") : query.value(0).toString());
    return values;
}

// Beside storeCalls(): call D came in at 2001 at the month's last minute and 2006 answered it in
// the next year; call M went out from 2002 before midnight and 2003 took it after.
void storeCallsAcrossMidnight(CallStore &store)
{
    // The dates are set by hand only where they differ from the sample's day. M's first leg keeps
    // that day, and its later leg falls on the 16th, the day after.
    CallRow d = leg("D", "2001", "E", false, 4, 0, QTime(23, 59, 30));
    d.dataFinal = QDate(2026, 12, 31);
    CallRow dLater = leg("D", "2006", "E", true, 2, 90, QTime(0, 1));
    dLater.dataFinal = QDate(2027, 1, 1);
    CallRow m = leg("M", "2002", "S", true, 0, 70, QTime(23, 58));
    CallRow mLater = leg("M", "2003", "S", true, 0, 200, QTime(0, 2));
    mLater.dataFinal = QDate(2026, 12, 16);
    CapturedCalls(store).storeCaptured({d, m, mLater}, {}, QStringLiteral("pc1"));
    // D's second leg comes in a transaction of its own, so its number must come from what is
    // already stored.
    CapturedCalls(store).storeCaptured({dLater}, {}, QStringLiteral("pc1"));
    QVERIFY(QSqlQuery(store.database())
                .exec(QStringLiteral("UPDATE Tbl_Simples SET Custo = 25000 WHERE Chave_Chamada "
                                     "= 'M'")));
}

// The station is not asked for, so key and extension together must single out the leg, as they do
// in the calls stored here. MIN over no rows still yields one row, holding null, so a leg that
// does not exist gives 0, as a failed query does.
qint64 codOf(CallStore &store, const char *key, const char *ramal)
{
    QSqlQuery query(store.database());
    query.prepare(QStringLiteral("SELECT MIN(Cod) FROM Tbl_Simples WHERE Chave_Chamada = ? AND "
                                 "Ramal = ?"));
    query.addBindValue(QString::fromLatin1(key));
    query.addBindValue(QString::fromLatin1(ramal));
    return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
}

// The totals as the calls' rows add up, one by one.
CallQuery::Totals rowTotals(CallStore &store, const CallFilter &filter)
{
    // Adds up the rows that forEach() delivers, which makes it a check on CallQuery::totals()
    // rather than a second call to it. A missing cost or an unreadable duration counts as zero.
    CallQuery::Totals totals;
    CallQuery(store, filter).forEach([&](const QueriedCall &call) {
        ++totals.calls;
        totals.seconds += durationSeconds(call.call.duracao).value_or(0);
        totals.costUnits += call.custo.value_or(0);
        totals.incoming += call.call.direcao == u"E";
        totals.internal += call.call.direcao == u"I";
        // Comparing an empty optional with false gives false, so a call not known to be answered
        // or unanswered is not counted.
        totals.unanswered += call.call.atendida == false;
    });
    return totals;
}

// What legSummaryFollowsEveryChange() does to the stored legs before comparing. Each value needs a
// row in the data function and a case in the switch.
enum class LegChange {
    None,
    LaterLegDeleted,
    FirstLegDeleted,
    LegAfterItsFirstWasDeleted,
    FirstLegMovedPastMidnight,
    ReRated,
    Purged,
    ImportedLaterLegFirst,
    AnsweredOnceMore,
};

} // namespace

// Lets these types travel through addColumn() and QFETCH. The macro has to stand outside any
// namespace, hence its place after the unnamed one.
Q_DECLARE_METATYPE(CallFilter)
Q_DECLARE_METATYPE(LegChange)

void TestCallLegs::init()
{
    m_fixture = std::make_unique<TemporaryStore>();
    m_fixture->store->open();
}

void TestCallLegs::cleanup()
{
    m_fixture.reset();
}

void TestCallLegs::legsAreNumberedAsTheyCome()
{
    storeCalls(*m_fixture->store);
    QSqlQuery query(m_fixture->store->database());
    // Joining text with a null gives null in SQL, so key and leg number are each replaced by "-"
    // first. Otherwise the call without a key would lose its whole line.
    QVERIFY(query.exec(QStringLiteral("SELECT Estacao || ' ' || COALESCE(Chave_Chamada, '-') || "
                                      "' ' || COALESCE(CAST(Perna AS VARCHAR(9)), '-') FROM "
                                      "Tbl_Simples ORDER BY Cod")));
    // Numbers run on across transactions, as A's 1, 2 and 3 show. They start afresh for each pair
    // of station and key: pc2's A begins at 1 again.
    QCOMPARE(column(std::move(query)), (QStringList{"pc1 A 1", "pc1 B 1", "pc1 A 2", "pc1 - -",
                                                    "pc1 A 3", "pc1 B 2", "pc2 A 1", "pc2 A 2"}));
}

// Two captures of one station (a service and an import, two services by mistake) storing legs of
// the same call at the same moment: each leg still has a place of its own.
void TestCallLegs::legsOfTwoCapturesAtOnceNumberedApart()
{
    constexpr int kCaptures = 2;
    constexpr int kLegsEach = 60;
    // Holds both threads until each has its store ready, so that their writes really overlap.
    std::latch ready(kCaptures);
    // Each thread writes only its own slot and the slots are read after the joins, so no lock is
    // needed.
    std::array<QString, kCaptures> failures;
    std::vector<std::thread> captures;
    for (int capture = 0; capture < kCaptures; ++capture) {
        // The connection name is made here, in the main thread, while the store is built inside
        // the new one: a Qt database connection may be used only in the thread that created it.
        // The loop variable is captured by value because it changes before the thread has finished
        // with it.
        captures.emplace_back([&, capture, name = TemporaryStore::connectionName()] {
            CallStore store(m_fixture->config, name);
            CapturedCalls captured(store);
            ready.arrive_and_wait();
            try {
                for (int at = 0; at < kLegsEach; ++at) {
                    // One call to storeCaptured() per leg gives the two captures sixty chances
                    // each to collide over the next number.
                    captured.storeCaptured({leg("Z", capture ? "2002" : "2001", "E", true, 0, 10,
                                                QTime(10, 0).addSecs(at))},
                                           {}, QStringLiteral("pc1"));
                }
            } catch (const Failure &error) {
                // An exception that left the thread's function would end the whole program, so the
                // message is kept for the main thread to report.
                failures[capture] = error.message();
            }
        });
    }
    // All threads are joined before anything is checked. A failing QVERIFY2 returns at once, and
    // destroying a thread that is still joinable would end the program.
    for (std::thread &capture : captures)
        capture.join();
    for (const QString &failure : failures)
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Count and maximum must both be 120. A number given twice would lower the count, and a gap
    // would raise the maximum, so together they mean 1 to 120, each once.
    QCOMPARE(column(QSqlQuery(QStringLiteral("SELECT CAST(COUNT(DISTINCT Perna) AS VARCHAR(9)) "
                                             "|| ' ' || CAST(MAX(Perna) AS VARCHAR(9)) FROM "
                                             "Tbl_Simples"),
                              m_fixture->store->database())),
             QStringList{QStringLiteral("%1 %1").arg(kCaptures * kLegsEach)});
}

void TestCallLegs::migratesKeepingEveryCallAsOneLeg()
{
    CallStore &store = *m_fixture->store;
    // Two calls stored before the store is taken back to version 18. They have to come out of the
    // upgrade without a leg number.
    CapturedCalls(store).storeCaptured(
        {sampleCall("2001", QTime(9, 0)), sampleCall("2002", QTime(9, 5))}, {},
        QStringLiteral("pc1"));
    QSqlQuery old(store.database());
    QVERIFY(dropColumnsAfter18(old));
    QVERIFY(old.exec(QStringLiteral("UPDATE Versao_Esquema SET Versao = 18")));
    // Opening is what upgrades the store, so it is closed after its version and columns have been
    // set back.
    store.close();

    store.open();
    QCOMPARE(column(QSqlQuery(QStringLiteral("SELECT MAX(Versao) FROM Versao_Esquema"),
                              store.database())),
             QStringList{QString::number(StoreSchema::kVersion)});
    // A call of two legs stored after the upgrade must be numbered 1 and 2, beside the old calls
    // that have no number.
    CapturedCalls(store).storeCaptured({leg("X", "2003", "S", true, 0, 60, QTime(9, 10)),
                                        leg("X", "2004", "S", true, 0, 60, QTime(9, 12))},
                                       {}, QStringLiteral("pc1"));
    QCOMPARE(column(QSqlQuery(QStringLiteral("SELECT Perna FROM Tbl_Simples ORDER BY Cod"),
                              store.database())),
             (QStringList{"-", "-", "1", "2"}));
    // The two old calls and the call X make three. By legs there are four, as X then counts twice.
    // A record without a leg number is a call by itself in both views.
    QCOMPARE(CallQuery(store, december()).totals().calls, 3);
    CallFilter legs = december();
    legs.view = CallView::Legs;
    QCOMPARE(CallQuery(store, legs).totals().calls, 4);
}

void TestCallLegs::callsAddTheirLegsUp_data()
{
    QTest::addColumn<CallFilter>("filter");
    QTest::addColumn<QString>("totals");
    QTest::addColumn<QStringList>("rows"); // in time order

    // The legs of A added up: 0 + 60 + 120 seconds is 0:03:00, and ring times of 10 + 5 + 3 make
    // 18. The last to answer was 2003, and 2002, which answered before it, passed the call on.
    const QString callA = QStringLiteral("2001|3|0:03:00|18|0,00|1|2003|2002");
    // 180 + 60 seconds is 0:04:00, and 3,00 + 1,00 is 4,00.
    const QString callB = QStringLiteral("2001|2|0:04:00|0|4,00|1|2004|2001");
    const QString callC = QStringLiteral("2002|1|0:00:30|0|1,00|1|2002|");
    // Both legs were answered by 2005, so the call has nobody who passed it on.
    const QString callOfPc2 = QStringLiteral("2005|2|0:01:00|0|0,00|1|2005|");
    CallFilter filter = december();
    // 180 + 240 + 30 + 60 seconds is 510. A counts as answered although its first leg was not, so
    // no call is unanswered.
    QTest::newRow("the month: each call once, its legs added up")
        << filter << "4 calls, 510 s, 5,00, 1 in, 1 internal, 0 unanswered"
        << QStringList{callA, callB, callC, callOfPc2};
    filter.view = CallView::Legs;
    // The seconds and the cost are those of the calls, but the counts are per leg: A brings three
    // incoming ones, and its first is unanswered here. A leg names the extension that answered it
    // and never one that passed it on.
    QTest::newRow("the month's legs")
        << filter << "8 calls, 510 s, 5,00, 3 in, 2 internal, 1 unanswered"
        << QStringList{"2001|1|0:00:00|10|0,00|0||",    "2002|1|0:01:00|5|0,00|1|2002|",
                       "2003|1|0:02:00|3|0,00|1|2003|", "2001|1|0:03:00|0|3,00|1|2001|",
                       "2004|1|0:01:00|0|1,00|1|2004|", "2002|1|0:00:30|0|1,00|1|2002|",
                       "2005|1|0:00:20|0|0,00|1|2005|", "2005|1|0:00:40|0|0,00|1|2005|"};
    filter = december();
    filter.ramal = QStringLiteral("2001");
    // Only the legs the filter takes are added up. A is reduced to its unanswered first leg, so it
    // shows as unanswered with no duration, and B to its first 180 seconds.
    QTest::newRow("a call is picked by its first leg, with the legs picked")
        << filter << "2 calls, 180 s, 3,00, 1 in, 0 internal, 1 unanswered"
        << QStringList{"2001|1|0:00:00|10|0,00|0||", "2001|1|0:03:00|0|3,00|1|2001|"};
    filter.ramal = QStringLiteral("2002");
    // 2002 has A's second leg and the call C. The second leg is left out of the rows and the
    // totals alike, since A's first leg is not among those picked.
    QTest::newRow("a later leg without its first is no call")
        << filter << "1 calls, 30 s, 1,00, 0 in, 0 internal, 0 unanswered" << QStringList{callC};
    filter = december();
    filter.direcao = QStringLiteral("E");
    // All three legs of A are incoming, so the filter keeps the call whole and its later answer
    // still counts.
    QTest::newRow("answered by a later leg")
        << filter << "1 calls, 180 s, 0,00, 1 in, 0 internal, 0 unanswered" << QStringList{callA};
    filter = december();
    filter.onlyUnanswered = true;
    // Of A only the first leg is unanswered. It also heads the call, so the call appears with that
    // leg's figures alone.
    QTest::newRow("only the legs unanswered")
        << filter << "1 calls, 0 s, 0,00, 1 in, 0 internal, 1 unanswered"
        << QStringList{"2001|1|0:00:00|10|0,00|0||"};
    filter = december();
    filter.estacao = QStringLiteral("pc2");
    QTest::newRow("another station's call with the same key")
        << filter << "1 calls, 60 s, 0,00, 0 in, 1 internal, 0 unanswered"
        << QStringList{callOfPc2};
}

void TestCallLegs::callsAddTheirLegsUp()
{
    QFETCH(CallFilter, filter);
    QFETCH(QString, totals);
    QFETCH(QStringList, rows);
    storeCalls(*m_fixture->store);
    CallQuery query(*m_fixture->store, filter);
    const CallQuery::Totals counted = query.totals();
    QCOMPARE(totalsText(counted), totals);

    QStringList paged;
    // Starts at offset 0 with room for 100 rows, more than any data row expects, so the page holds
    // the whole result.
    for (const QueriedCall &call : query.page(CallQuery::DataFinal, true, 0, 100))
        paged << rowText(call);
    QCOMPARE(paged, rows);
    // Read from the end, and in the order of another column, the page holds the same calls.
    QStringList fromTheEnd;
    // The offset of the last row. With four calls it is 3, and the page read from there must hold
    // just the fourth.
    const qint64 last = counted.calls - 1;
    for (const QueriedCall &call :
         query.pageOf(CallQuery::DataFinal, true, last, 100, counted.calls))
        fromTheEnd << rowText(call);
    QCOMPARE(fromTheEnd, rows.mid(last));
    QStringList byCods;
    // Goes in two steps, first the Cods in order and then the calls for them, and the second step
    // has to keep the order of the first.
    for (const QueriedCall &call :
         query.callsWithCods(query.orderedCods(CallQuery::DataFinal, true)))
        byCods << rowText(call);
    QCOMPARE(byCods, rows);
    // The export's rows add up to the totals.
    QStringList exported;
    qint64 seconds = 0;
    qint64 cost = 0;
    // The rows must come in the same order as the pages, and their sums are compared with totals()
    // below.
    query.forEach([&](const QueriedCall &call) {
        exported << rowText(call);
        seconds += durationSeconds(call.call.duracao).value_or(0);
        cost += call.custo.value_or(0);
    });
    QCOMPARE(exported, rows);
    QCOMPARE(seconds, counted.seconds);
    QCOMPARE(cost, counted.costUnits);
}

void TestCallLegs::legsBeneathACall()
{
    storeCalls(*m_fixture->store);
    CallQueryModel model(*m_fixture->store, RegionalSettings());
    model.setFilter(december());
    QCOMPARE(model.rowCount(), 4);
    // Writes each leg as extension/number, with 0 standing for a record without a leg number.
    const auto ramais = [](const QList<QueriedCall> &legs) {
        QStringList found;
        for (const QueriedCall &each : legs)
            found << each.call.ramal + u'/' + QString::number(each.call.perna.value_or(0));
        return found;
    };
    // The rows are A, B, C and pc2's call, in time order. C has no number, which gives the
    // "2002/0" below.
    QCOMPARE(ramais(model.legsAt(0)), (QStringList{"2001/1", "2002/2", "2003/3"}));
    QCOMPARE(ramais(model.legsAt(2)), QStringList{"2002/0"});
    QCOMPARE(ramais(model.legsAt(3)), (QStringList{"2005/1", "2005/2"}));
    // Row 4 is one past the last: asking for its legs gives an empty list.
    QVERIFY(model.legsAt(4).isEmpty());
    // Someone who sees some extensions sees those legs of a call only.
    CallFilter scoped = december();
    // The scope lists two extensions and leaves out 2002, which holds A's second leg.
    scoped.scope = CallScope{{}, {QStringLiteral("2001"), QStringLiteral("2003")}, {}};
    model.setFilter(scoped);
    QCOMPARE(ramais(model.legsAt(0)), (QStringList{"2001/1", "2003/3"}));
    // The row adds up only the legs in scope, hence 2 and not 3. With 2002 out of scope, 2003 is
    // the only one that answered, so no extension is shown as passing the call on.
    QCOMPARE(model.index(0, CallQuery::Pernas).data().toString(), QStringLiteral("2"));
    QCOMPARE(model.index(0, CallQuery::TransferidaPor).data().toString(), QString());
}

void TestCallLegs::purgeArchivesEveryLeg()
{
    storeCalls(*m_fixture->store);
    const QString archive = m_fixture->folder.filePath(QStringLiteral("ate-2026.csv.gz"));
    purgeCallsBefore(*m_fixture->store, QDate(2027, 1, 1), archive);
    // Eight records, not four calls: later legs are archived and removed along with the first
    // ones.
    QCOMPARE(archivedCods(archive).size(), size_t(8));
    QCOMPARE(CallList(*m_fixture->store).countCalls(), 0);
}

void TestCallLegs::legSummaryFollowsEveryChange_data()
{
    QTest::addColumn<LegChange>("change");
    QTest::newRow("as stored") << LegChange::None;
    QTest::newRow("a later leg deleted") << LegChange::LaterLegDeleted;
    QTest::newRow("a first leg deleted") << LegChange::FirstLegDeleted;
    QTest::newRow("a leg after its first was deleted") << LegChange::LegAfterItsFirstWasDeleted;
    QTest::newRow("a first leg moved past midnight") << LegChange::FirstLegMovedPastMidnight;
    QTest::newRow("rated again") << LegChange::ReRated;
    QTest::newRow("the first half of the month purged") << LegChange::Purged;
    QTest::newRow("imported, a later leg before its first") << LegChange::ImportedLaterLegFirst;
    QTest::newRow("answered once more by another extension") << LegChange::AnsweredOnceMore;
}

// The summary of later legs stays what a count afresh makes of the legs, and the calls' totals
// it answers are those of the calls' rows, whatever comes, changes or goes.
void TestCallLegs::legSummaryFollowsEveryChange()
{
    QFETCH(LegChange, change);
    CallStore &store = *m_fixture->store;
    // Every case starts from the same twelve legs, in which D and M each have legs on two days.
    storeCalls(store);
    storeCallsAcrossMidnight(store);
    QSqlQuery sql(store.database());
    switch (change) {
    case LegChange::None:
        break;
    case LegChange::LaterLegDeleted:
        // A loses its last leg, so its later legs shrink from two to one and 2002 becomes the last
        // to answer.
        CallList(store).deleteCall(codOf(store, "A", "2003"));
        break;
    case LegChange::FirstLegDeleted:
        // A's second and third legs stay behind without the leg that heads the call.
        CallList(store).deleteCall(codOf(store, "A", "2001"));
        break;
    case LegChange::LegAfterItsFirstWasDeleted:
        // M's first leg goes, and another leg with its key is stored afterwards, joining a call
        // that has no head.
        CallList(store).deleteCall(codOf(store, "M", "2002"));
        CapturedCalls(store).storeCaptured({leg("M", "2007", "S", true, 0, 45, QTime(23, 59))}, {},
                                           QStringLiteral("pc1"));
        break;
    case LegChange::FirstLegMovedPastMidnight:
        // Changed by plain SQL and not through a store class, so the summary must follow the table
        // itself. Both legs of M then fall on the 16th.
        QVERIFY(sql.prepare(QStringLiteral("UPDATE Tbl_Simples SET Data_Final = ? WHERE Cod = ?")));
        sql.addBindValue(store.dialect().date(QDate(2026, 12, 16)));
        sql.addBindValue(codOf(store, "M", "2002"));
        QVERIFY(sql.exec());
        break;
    case LegChange::ReRated:
        // First and later legs get different classes, so the LDN filter below picks calls by their
        // first legs only. Costs are doubled plus 700 units: 30,000 becomes 60,700, and a null
        // becomes 700.
        QVERIFY(sql.exec(QStringLiteral("UPDATE Tbl_Simples SET Classe = CASE WHEN Perna = 1 THEN "
                                        "'LDN' ELSE 'VC1' END, Custo = COALESCE(Custo, 0) * 2 + "
                                        "700")));
        break;
    case LegChange::Purged:
        // The cut falls between the legs of M: the first, on the 15th, is purged, while the later
        // one, on the 16th, stays. Both legs of D stay too.
        purgeCallsBefore(store, QDate(2026, 12, 16),
                         m_fixture->folder.filePath(QStringLiteral("ate-15.csv.gz")));
        break;
    // The braces keep these variables inside the case, since C++ does not allow jumping over their
    // initialisation to a later label.
    case LegChange::ImportedLaterLegFirst: {
        CallRow first = leg("I", "2008", "E", false, 6, 0, QTime(15, 0));
        first.perna = 1;
        CallRow later = leg("I", "2009", "E", true, 3, 33, QTime(15, 1));
        // Imported records bring their own leg numbers, so the second leg can reach the store
        // before the first one exists.
        later.perna = 2;
        ImportedCalls imported(store, QStringLiteral("legs.csv"), QStringLiteral("pc1"));
        imported.store({later}, 1);
        imported.store({first}, 2);
        break;
    }
    case LegChange::AnsweredOnceMore:
        // D answered after 2006 by 2010, another extension on another day.
        CallRow again = leg("D", "2010", "E", true, 1, 15, QTime(0, 5));
        again.dataFinal = QDate(2027, 1, 1);
        CapturedCalls(store).storeCaptured({again}, {}, QStringLiteral("pc1"));
        // A loses its third leg as well, so one call gains an answering extension while another
        // loses one.
        CallList(store).deleteCall(codOf(store, "A", "2003"));
        break;
    }
    // Zero differences means the kept summary equals a fresh count of the legs.
    QCOMPARE(legSummaryDifferences(store), 0);

    QList<CallFilter> filters;
    // The period runs to the end of January so that D's later leg, on 1 January 2027, is inside
    // unless a filter cuts it off.
    const auto add = [&](auto set) {
        CallFilter filter = december();
        filter.fim = QDate(2027, 1, 31);
        set(filter);
        filters << filter;
    };
    add([](CallFilter &) {});
    // Cuts D between its legs: only the unanswered one of 31 December is left in the period.
    add([](CallFilter &f) { f.fim = QDate(2026, 12, 31); });
    // The 15th and the 16th, each alone, cut M in the same way: the first day has its first leg,
    // the second its later one.
    add([](CallFilter &f) { f.inicio = f.fim = QDate(2026, 12, 15); });
    add([](CallFilter &f) { f.inicio = f.fim = QDate(2026, 12, 16); });
    // Only legs from January on, where D's later leg lies without its first.
    add([](CallFilter &f) { f.inicio = QDate(2027, 1, 1); });
    add([](CallFilter &f) { f.ramal = QStringLiteral("2001"); });
    add([](CallFilter &f) { f.ramal = QStringLiteral("2003"); });
    add([](CallFilter &f) { f.ramal = QStringLiteral("2006"); });
    add([](CallFilter &f) { f.direcao = QStringLiteral("E"); });
    add([](CallFilter &f) { f.classe = QStringLiteral("LDN"); });
    add([](CallFilter &f) { f.estacao = QStringLiteral("pc2"); });
    add([](CallFilter &f) { f.scope = CallScope{{}, {QStringLiteral("2001")}, {}}; });
    // Every filter is tried after every change, and the totals must equal the sum of the rows each
    // time. std::as_const keeps the loop from detaching the list.
    for (const CallFilter &filter : std::as_const(filters)) {
        QCOMPARE(totalsText(CallQuery(store, filter).totals()),
                 totalsText(rowTotals(store, filter)));
    }
}

void TestCallLegs::migratesVersion25SummingTheLegs()
{
    CallStore &store = *m_fixture->store;
    storeCalls(store);
    storeCallsAcrossMidnight(store);
    QSqlQuery old(store.database());
    // The summary is dropped and the version set back to 25, so that reopening has to build it
    // again from legs already stored.
    QVERIFY(dropLegSummary(old));
    QVERIFY(old.exec(QStringLiteral("UPDATE Versao_Esquema SET Versao = 25")));
    store.close();

    store.open();
    QCOMPARE(column(QSqlQuery(QStringLiteral("SELECT MAX(Versao) FROM Versao_Esquema"),
                              store.database())),
             QStringList{QString::number(StoreSchema::kVersion)});
    // Six later legs: two of A, and one each of B, pc2's A, D and M. First legs and the call
    // without a key are not counted.
    QCOMPARE(column(QSqlQuery(QStringLiteral("SELECT SUM(Pernas) FROM Resumo_Pernas"),
                              store.database())),
             QStringList{"6"});
    QCOMPARE(legSummaryDifferences(store), 0);
    CallFilter filter = december();
    filter.fim = QDate(2027, 1, 31);
    QCOMPARE(totalsText(CallQuery(store, filter).totals()), totalsText(rowTotals(store, filter)));
    // countCalls() counts records: eight from storeCalls() and four from
    // storeCallsAcrossMidnight(), all still there after the upgrade.
    QCOMPARE(CallList(store).countCalls(), 12);
}

QTEST_MAIN(TestCallLegs)
#include "tst_calllegs.moc"
