#include "call/duration.h"
#include "common/failure.h"
#include "files/archivefile.h"
#include "files/callarchive.h"
#include "models/callquerymodel.h"
#include "samplecall.h"
#include "store/callquery.h"
#include "store/capturedcalls.h"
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

private:
    std::unique_ptr<TemporaryStore> m_fixture;
};

namespace {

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

CallFilter december()
{
    CallFilter filter;
    filter.inicio = QDate(2026, 12, 1);
    filter.fim = QDate(2026, 12, 31);
    return filter;
}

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

QStringList column(QSqlQuery &&query)
{
    QStringList values;
    while (query.next())
        values << (query.value(0).isNull() ? QStringLiteral("-") : query.value(0).toString());
    return values;
}

} // namespace

Q_DECLARE_METATYPE(CallFilter)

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
    QVERIFY(query.exec(QStringLiteral("SELECT Estacao || ' ' || COALESCE(Chave_Chamada, '-') || "
                                      "' ' || COALESCE(CAST(Perna AS VARCHAR(9)), '-') FROM "
                                      "Tbl_Simples ORDER BY Cod")));
    QCOMPARE(column(std::move(query)), (QStringList{"pc1 A 1", "pc1 B 1", "pc1 A 2", "pc1 - -",
                                                    "pc1 A 3", "pc1 B 2", "pc2 A 1", "pc2 A 2"}));
}

// Two captures of one station (a service and an import, two services by mistake) storing legs of
// the same call at the same moment: each leg still has a place of its own.
void TestCallLegs::legsOfTwoCapturesAtOnceNumberedApart()
{
    constexpr int kCaptures = 2;
    constexpr int kLegsEach = 60;
    std::latch ready(kCaptures);
    std::array<QString, kCaptures> failures;
    std::vector<std::thread> captures;
    for (int capture = 0; capture < kCaptures; ++capture) {
        captures.emplace_back([&, capture, name = TemporaryStore::connectionName()] {
            CallStore store(m_fixture->config, name);
            CapturedCalls captured(store);
            ready.arrive_and_wait();
            try {
                for (int at = 0; at < kLegsEach; ++at) {
                    captured.storeCaptured({leg("Z", capture ? "2002" : "2001", "E", true, 0, 10,
                                                QTime(10, 0).addSecs(at))},
                                           {}, QStringLiteral("pc1"));
                }
            } catch (const Failure &error) {
                failures[capture] = error.message();
            }
        });
    }
    for (std::thread &capture : captures)
        capture.join();
    for (const QString &failure : failures)
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(column(QSqlQuery(QStringLiteral("SELECT CAST(COUNT(DISTINCT Perna) AS VARCHAR(9)) "
                                             "|| ' ' || CAST(MAX(Perna) AS VARCHAR(9)) FROM "
                                             "Tbl_Simples"),
                              m_fixture->store->database())),
             QStringList{QStringLiteral("%1 %1").arg(kCaptures * kLegsEach)});
}

void TestCallLegs::migratesKeepingEveryCallAsOneLeg()
{
    CallStore &store = *m_fixture->store;
    CapturedCalls(store).storeCaptured(
        {sampleCall("2001", QTime(9, 0)), sampleCall("2002", QTime(9, 5))}, {},
        QStringLiteral("pc1"));
    QSqlQuery old(store.database());
    QVERIFY(dropColumnsAfter18(old));
    QVERIFY(old.exec(QStringLiteral("UPDATE Versao_Esquema SET Versao = 18")));
    store.close();

    store.open();
    QCOMPARE(column(QSqlQuery(QStringLiteral("SELECT MAX(Versao) FROM Versao_Esquema"),
                              store.database())),
             QStringList{QString::number(StoreSchema::kVersion)});
    CapturedCalls(store).storeCaptured({leg("X", "2003", "S", true, 0, 60, QTime(9, 10)),
                                        leg("X", "2004", "S", true, 0, 60, QTime(9, 12))},
                                       {}, QStringLiteral("pc1"));
    QCOMPARE(column(QSqlQuery(QStringLiteral("SELECT Perna FROM Tbl_Simples ORDER BY Cod"),
                              store.database())),
             (QStringList{"-", "-", "1", "2"}));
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

    const QString callA = QStringLiteral("2001|3|0:03:00|18|0,00|1|2003|2002");
    const QString callB = QStringLiteral("2001|2|0:04:00|0|4,00|1|2004|2001");
    const QString callC = QStringLiteral("2002|1|0:00:30|0|1,00|1|2002|");
    const QString callOfPc2 = QStringLiteral("2005|2|0:01:00|0|0,00|1|2005|");
    CallFilter filter = december();
    QTest::newRow("the month: each call once, its legs added up")
        << filter << "4 calls, 510 s, 5,00, 1 in, 1 internal, 0 unanswered"
        << QStringList{callA, callB, callC, callOfPc2};
    filter.view = CallView::Legs;
    QTest::newRow("the month's legs")
        << filter << "8 calls, 510 s, 5,00, 3 in, 2 internal, 1 unanswered"
        << QStringList{"2001|1|0:00:00|10|0,00|0||",    "2002|1|0:01:00|5|0,00|1|2002|",
                       "2003|1|0:02:00|3|0,00|1|2003|", "2001|1|0:03:00|0|3,00|1|2001|",
                       "2004|1|0:01:00|0|1,00|1|2004|", "2002|1|0:00:30|0|1,00|1|2002|",
                       "2005|1|0:00:20|0|0,00|1|2005|", "2005|1|0:00:40|0|0,00|1|2005|"};
    filter = december();
    filter.ramal = QStringLiteral("2001");
    QTest::newRow("a call is picked by its first leg, with the legs picked")
        << filter << "2 calls, 180 s, 3,00, 1 in, 0 internal, 1 unanswered"
        << QStringList{"2001|1|0:00:00|10|0,00|0||", "2001|1|0:03:00|0|3,00|1|2001|"};
    filter.ramal = QStringLiteral("2002");
    QTest::newRow("a later leg without its first is no call")
        << filter << "1 calls, 30 s, 1,00, 0 in, 0 internal, 0 unanswered" << QStringList{callC};
    filter = december();
    filter.direcao = QStringLiteral("E");
    QTest::newRow("answered by a later leg")
        << filter << "1 calls, 180 s, 0,00, 1 in, 0 internal, 0 unanswered" << QStringList{callA};
    filter = december();
    filter.onlyUnanswered = true;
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
    for (const QueriedCall &call : query.page(CallQuery::DataFinal, true, 0, 100))
        paged << rowText(call);
    QCOMPARE(paged, rows);
    // Read from the end, and in the order of another column, the page holds the same calls.
    QStringList fromTheEnd;
    const qint64 last = counted.calls - 1;
    for (const QueriedCall &call :
         query.pageOf(CallQuery::DataFinal, true, last, 100, counted.calls))
        fromTheEnd << rowText(call);
    QCOMPARE(fromTheEnd, rows.mid(last));
    QStringList byCods;
    for (const QueriedCall &call :
         query.callsWithCods(query.orderedCods(CallQuery::DataFinal, true)))
        byCods << rowText(call);
    QCOMPARE(byCods, rows);
    // The export's rows add up to the totals.
    QStringList exported;
    qint64 seconds = 0;
    qint64 cost = 0;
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
    const auto ramais = [](const QList<QueriedCall> &legs) {
        QStringList found;
        for (const QueriedCall &each : legs)
            found << each.call.ramal + u'/' + QString::number(each.call.perna.value_or(0));
        return found;
    };
    QCOMPARE(ramais(model.legsAt(0)), (QStringList{"2001/1", "2002/2", "2003/3"}));
    QCOMPARE(ramais(model.legsAt(2)), QStringList{"2002/0"});
    QCOMPARE(ramais(model.legsAt(3)), (QStringList{"2005/1", "2005/2"}));
    QVERIFY(model.legsAt(4).isEmpty());
    // Someone who sees some extensions sees those legs of a call only.
    CallFilter scoped = december();
    scoped.scope = CallScope{{}, {QStringLiteral("2001"), QStringLiteral("2003")}, {}};
    model.setFilter(scoped);
    QCOMPARE(ramais(model.legsAt(0)), (QStringList{"2001/1", "2003/3"}));
    QCOMPARE(model.index(0, CallQuery::Pernas).data().toString(), QStringLiteral("2"));
    QCOMPARE(model.index(0, CallQuery::TransferidaPor).data().toString(), QString());
}

void TestCallLegs::purgeArchivesEveryLeg()
{
    storeCalls(*m_fixture->store);
    const QString archive = m_fixture->folder.filePath(QStringLiteral("ate-2026.csv.gz"));
    purgeCallsBefore(*m_fixture->store, QDate(2027, 1, 1), archive);
    QCOMPARE(archivedCods(archive).size(), size_t(8));
    QCOMPARE(CallList(*m_fixture->store).countCalls(), 0);
}

QTEST_MAIN(TestCallLegs)
#include "tst_calllegs.moc"
