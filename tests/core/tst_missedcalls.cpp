/*
 * Stores a few calls in a temporary store and checks which missed calls count as returned, and how
 * soon. contactNumber is tried alone first, since a return is found only when the number that
 * called in and the number dialled back come out in the same form. Each row of returns_data then
 * goes through siteStore and storeCalls, and the same CallFilter is put to the list, the totals
 * and the figures per extension, which must agree. The last test asks again after a store is
 * brought forward from schema 18, and after its area code becomes known.
 */
#include "store/callquery.h"
#include "store/callrating.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "store/storeschema.h"
#include "storefixture.h"
#include "tariff/contactnumber.h"

#include <QSqlQuery>
#include <QTest>

// Missed calls followed to their return: the other party's number in one form, and the calls
// query saying which missed calls were returned and how soon, within the asker's scope and mask.
class TestMissedCalls : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order declared, and a slot ending in _data fills the
    // table of rows that the slot of the same name is then run with, once for each row.
    void contactNumbers_data();
    void contactNumbers();
    void returns_data();
    void returns();
    void olderStoreFindsReturns();
};

namespace {

const QDate kDay(2026, 12, 15);

// A call of the fixture: the day after kDay when `nextDay`; seconds of duration.
struct Call
{
    QString ramal;
    // The time the call ended, since it is stored as horaFinal. A call of 60 seconds at 10:06:00
    // therefore began at 10:05:00, and that start is what a return is timed by.
    QString time;
    QString direcao;
    // Three states: answered, not answered, or empty when nothing is said of it. The cases take an
    // empty value on a call out as good enough for a return, while the call in that returns one
    // has to be marked answered.
    std::optional<bool> atendida;
    QString numero;
    int seconds = 60;
    bool nextDay = false;
};

// A site of area code 11 that dials out with 0; 2001 is in Vendas, 2002 in Compras.
std::unique_ptr<TemporaryStore> siteStore(int maskDigits = 0)
{
    auto fixture = std::make_unique<TemporaryStore>();
    // The dial plan and the mask are set before the CallStore is made from this config. The new
    // store takes the place of the one the fixture came with.
    fixture->config.pricing.plan = DialPlan{QStringLiteral("0"), QStringLiteral("11")};
    fixture->config.maskDigits = maskDigits;
    fixture->store = std::make_unique<CallStore>(fixture->config, TemporaryStore::connectionName());
    fixture->store->open();
    // The department scopes of returns_data are decided through these two entries: a call of 2001
    // belongs to Vendas and one of 2002 to Compras.
    Directory extensions(*fixture->store, Directory::Kind::Extensions);
    extensions.add({QStringLiteral("2001"), QStringLiteral("Balcão"), QStringLiteral("Vendas")});
    extensions.add({QStringLiteral("2002"), QStringLiteral("Sala 2"), QStringLiteral("Compras")});
    return fixture;
}

void storeCalls(CallStore &store, const QList<Call> &calls)
{
    std::vector<CallRow> rows;
    for (const Call &call : calls) {
        // The hour of the duration is fixed at 0, so `seconds` has to stay below 3600: 20 becomes
        // 0:00:20 and 120 becomes 0:02:00. The zero padding keeps both fields at two digits.
        rows.push_back(CallRow{.cod = 0,
                               .ramal = call.ramal,
                               .tronco = QStringLiteral("01"),
                               .dataFinal = call.nextDay ? kDay.addDays(1) : kDay,
                               .horaFinal = QTime::fromString(call.time),
                               .duracao = QStringLiteral("0:%1:%2")
                                              .arg(call.seconds / 60, 2, 10, QChar(u'0'))
                                              .arg(call.seconds % 60, 2, 10, QChar(u'0')),
                               .numeroDisc = call.numero,
                               .codUsuario = {},
                               .tipoChamada = QStringLiteral("S"),
                               .direcao = call.direcao,
                               .atendida = call.atendida,
                               .toque = {},
                               .secreta = {},
                               .chaveChamada = {},
                               .perna = {}});
    }
    // Each call goes in by a storeCaptured of its own, in the order of the list, so a missed call
    // and its return are never stored together. The list need not be in time order: one case
    // stores the call of 12:00 before that of 10:06.
    for (const CallRow &row : rows)
        CapturedCalls(store).storeCaptured({row}, {}, QStringLiteral("pc1"));
}

// The period runs to the day after kDay, the day carried by calls with `nextDay`, so the cases
// about the limit of a day have both of their calls within the dates given.
CallFilter theDays(CallFilter::Missed missed = CallFilter::Missed::Any)
{
    CallFilter filter;
    filter.inicio = kDay;
    filter.fim = kDay.addDays(1);
    filter.missed = missed;
    return filter;
}

// The missed call from 11 3333-4444 to 2001 at ten o'clock that most cases follow.
const Call kMissed{"2001", "10:00:00", "E", false, "1133334444", 20};

} // namespace

// Lets a QList<Call> travel as a column of test data. The macro specialises a Qt template, so it
// stands at global scope, after the type is complete and outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)

void TestMissedCalls::contactNumbers_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("direcao");
    QTest::addColumn<QString>("contact");

    // The first 0 is the exit digit of the plan, and what is left is already a local number: 0
    // 33334444 gives 33334444.
    QTest::newRow("local, dialled") << "033334444"
                                    << "S"
                                    << "33334444";
    // Blanks and hyphen go first. Then the exit 0, the 0 21 of the carrier and the site's own area
    // code 11 are taken off, leaving the same 33334444 as a plain local call.
    QTest::newRow("local with carrier and area code") << "0 021 11 3333-4444"
                                                      << "S"
                                                      << "33334444";
    QTest::newRow("local, calling in with its area code") << "1133334444"
                                                          << "E"
                                                          << "33334444";
    QTest::newRow("calling in with 0 and area code") << "01133334444"
                                                     << "E"
                                                     << "33334444";
    // An area code other than the site's stays: 0, then 0 21, then 21987654321. Without it this
    // mobile would be confused with the local one of the same nine digits.
    QTest::newRow("mobile elsewhere, dialled") << "002121987654321"
                                               << "S"
                                               << "21987654321";
    QTest::newRow("mobile elsewhere, calling in") << "21987654321"
                                                  << "E"
                                                  << "21987654321";
    QTest::newRow("unknown direction counts as dialled") << "033334444"
                                                         << ""
                                                         << "33334444";
    // A call out has to begin with the exit digits to have reached the outside. 2003 does not, so
    // it has no contact, and an empty contact must not join two calls.
    QTest::newRow("dialled without the exit digits") << "2003"
                                                     << "S"
                                                     << "";
    QTest::newRow("internal") << "2003"
                              << "I"
                              << "";
    // Digits replaced by dots leave the number unknown. Keeping 3333 alone would make different
    // callers look like one.
    QTest::newRow("hidden by the exchange") << "3333...."
                                            << "E"
                                            << "";
    QTest::newRow("no number") << ""
                               << "E"
                               << "";
    // Only the exit 0 is dropped here. The second 0 belongs to 0800 and must not be read as the
    // start of a carrier code.
    QTest::newRow("a service keeps its digits") << "00800123456"
                                                << "S"
                                                << "0800123456";
}

void TestMissedCalls::contactNumbers()
{
    QFETCH(QString, printed);
    QFETCH(QString, direcao);
    QFETCH(QString, contact);
    QCOMPARE(contactNumber(printed, direcao, DialPlan{QStringLiteral("0"), QStringLiteral("11")}),
             contact);
}

void TestMissedCalls::returns_data()
{
    QTest::addColumn<QList<Call>>("calls");
    QTest::addColumn<int>("maskDigits");
    QTest::addColumn<QStringList>("setores"); // the asker's scope; empty: everything
    // What the list says of each missed call the asker sees, in time order.
    QTest::addColumn<QStringList>("said");

    // The wait runs from the end of the missed call to the start of the return: the call out that
    // ends at 10:06:00 after 60 seconds began at 10:05:00, five minutes after 10:00:00.
    const QString inFive = QStringLiteral("retornada em 0:05:00");
    const QString no = QStringLiteral("não retornada");
    QTest::newRow("returned by a call out")
        << QList<Call>{kMissed, {"2002", "10:06:00", "S", {}, "033334444", 60}} << 0
        << QStringList() << QStringList{inFive};
    // 10:20:00 less 120 seconds is 10:18:00, hence 18 minutes. Extension 2002 answers for a call
    // that 2001 missed: the return may come from any extension the asker sees.
    QTest::newRow("returned by an answered call in")
        << QList<Call>{kMissed, {"2002", "10:20:00", "E", true, "1133334444", 120}} << 0
        << QStringList() << QStringList{QStringLiteral("retornada em 0:18:00")};
    QTest::newRow("the first of two calls back counts")
        << QList<Call>{kMissed,
                       {"2001", "12:00:00", "S", true, "033334444", 60},
                       {"2002", "10:06:00", "S", true, "033334444", 60}}
        << 0 << QStringList() << QStringList{inFive};
    // The call ending at 10:00:30 lasted 60 seconds, so it began at 09:59:30, before the missed
    // call ended, and is no return. The unanswered call in at 12:00 is itself a missed call, which
    // is why two lines are expected.
    QTest::newRow("a call in not answered, a call out not answered, a call before: none")
        << QList<Call>{kMissed,
                       {"2001", "09:00:00", "S", {}, "033334444", 60},
                       {"2002", "10:00:30", "S", {}, "033334444", 60},
                       {"2001", "11:00:00", "S", false, "033334444", 30},
                       {"2002", "12:00:00", "E", false, "1133334444", 10}}
        << 0 << QStringList() << QStringList{no, no};
    // The start is what must fall within the limit: 10:01:00 less 60 seconds is 10:00:00 on the
    // next day, exactly 24 hours later and still accepted. The next case starts one second after
    // that and is refused.
    QTest::newRow("on the last second of the day after")
        << QList<Call>{kMissed, {"2001", "10:01:00", "S", {}, "033334444", 60, true}} << 0
        << QStringList() << QStringList{QStringLiteral("retornada em 24:00:00")};
    QTest::newRow("too late") << QList<Call>{kMissed,
                                             {"2001", "10:01:01", "S", {}, "033334444", 60, true}}
                              << 0 << QStringList() << QStringList{no};
    // One number differs in its last digit and the other is a digit short, 3333444. Numbers have
    // to be equal as a whole; a common beginning is not enough.
    QTest::newRow("another number") << QList<Call>{kMissed,
                                                   {"2001", "10:06:00", "S", {}, "033334445", 60},
                                                   {"2001", "10:07:00", "S", {}, "03333444", 60}}
                                    << 0 << QStringList() << QStringList{no};
    QTest::newRow("carrier and area code dialled, 0 and area code calling in")
        << QList<Call>{{"2001", "10:00:00", "E", false, "01133334444", 20},
                       {"2001", "10:06:00", "S", {}, "0 021 11 3333-4444", 60}}
        << 0 << QStringList() << QStringList{inFive};
    // The second pair lacks an area code on both sides, so it is a local mobile with the same last
    // nine digits. Each missed call must be matched with its own return, five minutes later in
    // both pairs.
    QTest::newRow("a mobile of another area code")
        << QList<Call>{{"2001", "10:00:00", "E", false, "21987654321", 20},
                       {"2001", "10:06:00", "S", {}, "002121987654321", 60},
                       {"2001", "10:30:00", "E", false, "987654321", 20},
                       {"2001", "10:36:00", "S", {}, "0987654321", 60}}
        << 0 << QStringList() << QStringList{inFive, inFive};
    // One call back answers both missed calls. It began at 12:00:00, so each wait is counted from
    // its own missed call, two hours and one hour.
    QTest::newRow("a second missed call from the same number")
        << QList<Call>{kMissed,
                       {"2002", "11:00:00", "E", false, "1133334444", 20},
                       {"2001", "12:01:00", "S", {}, "033334444", 60}}
        << 0 << QStringList()
        << QStringList{QStringLiteral("retornada em 2:00:00"),
                       QStringLiteral("retornada em 1:00:00")};
    // The mask hides digits from what is shown, not from the rule: the same answer, and the
    // numbers still hidden (checked below).
    QTest::newRow("a masked role")
        << QList<Call>{kMissed, {"2002", "10:06:00", "S", {}, "033334444", 60}} << 4
        << QStringList() << QStringList{inFive};
    // A manager of Vendas sees its own missed call, not Compras'; a call back from Compras is
    // not theirs to see, so neither is its time.
    QTest::newRow("a department scope")
        << QList<Call>{kMissed,
                       {"2002", "10:01:00", "E", false, "1133335555", 20},
                       {"2002", "10:06:00", "S", {}, "033334444", 60},
                       {"2001", "10:10:00", "S", {}, "033335555", 60}}
        << 0 << QStringList{QStringLiteral("Vendas")} << QStringList{no};
    // The counterpart of the case before: here the call back is from 2001, inside Vendas, so the
    // manager is told of it and of its time.
    QTest::newRow("a department scope, returned within it")
        << QList<Call>{kMissed, {"2001", "10:06:00", "S", {}, "033334444", 60}} << 0
        << QStringList{QStringLiteral("Vendas")} << QStringList{inFive};
}

void TestMissedCalls::returns()
{
    QFETCH(QList<Call>, calls);
    QFETCH(int, maskDigits);
    QFETCH(QStringList, setores);
    QFETCH(QStringList, said);
    const auto fixture = siteStore(maskDigits);
    CallStore &store = *fixture->store;
    storeCalls(store, calls);
    // Every question of this test is built here, so the list, the totals and the figures are asked
    // with the same days and the same scope and differ only in `missed`.
    const auto asked = [&](CallFilter::Missed missed) {
        CallFilter filter = theDays(missed);
        if (!setores.isEmpty())
            filter.scope = CallScope{setores, {}, {}};
        return CallQuery(store, filter);
    };

    QStringList shown;
    // The page holds all the calls, returns included. returnText is empty for those that were not
    // missed, so `shown` keeps one text for each missed call, in time order.
    for (const QueriedCall &queried :
         asked(CallFilter::Missed::Any).page(CallQuery::DataFinal, true, 0, 100)) {
        if (const QString text = CallQuery::returnText(queried); !text.isEmpty())
            shown << text;
        if (maskDigits > 0)
            QVERIFY2(queried.call.numeroDisc.endsWith(QString(maskDigits, u'*')),
                     qPrintable(queried.call.numeroDisc));
    }
    QCOMPARE(shown, said);

    // The filter and the figures agree with the list.
    const qint64 returned = std::count_if(said.begin(), said.end(), [](const QString &text) {
        return text.startsWith(QStringLiteral("retornada"));
    });
    QCOMPARE(asked(CallFilter::Missed::All).totals().calls, said.size());
    QCOMPARE(asked(CallFilter::Missed::Returned).totals().calls, returned);
    QCOMPARE(asked(CallFilter::Missed::NotReturned).totals().calls, said.size() - returned);
    QCOMPARE(asked(CallFilter::Missed::Returned).page(CallQuery::Custo, false, 0, 100).size(),
             returned);
    // The figures come split by extension. Their sums must give the same counts as the list, and
    // under a scope no other department may appear among them.
    const QList<CallQuery::MissedFigures> figures =
        asked(CallFilter::Missed::Any).missedPerExtension();
    qint64 missed = 0;
    qint64 figuresReturned = 0;
    for (const CallQuery::MissedFigures &each : figures) {
        missed += each.missed;
        figuresReturned += each.returned;
        if (!setores.isEmpty())
            QVERIFY2(setores.contains(each.setor), qPrintable(each.setor));
    }
    QCOMPARE(missed, said.size());
    QCOMPARE(figuresReturned, returned);
    // A part of the number among the hidden digits finds nothing, returned or not.
    if (maskDigits > 0) {
        // With four digits masked, 4444 is just what is hidden of 33334444. A match here would
        // reveal those digits to someone who only sees asterisks, so the count has to be 0
        // although the call was returned.
        CallFilter probing = theDays(CallFilter::Missed::Returned);
        probing.numberPart = QStringLiteral("4444");
        QCOMPARE(CallQuery(store, probing).totals().calls, 0);
    }
}

void TestMissedCalls::olderStoreFindsReturns()
{
    const auto fixture = siteStore();
    CallStore &store = *fixture->store;
    storeCalls(store, {kMissed, {"2002", "10:06:00", "S", {}, "033334444", 60}});
    QSqlQuery old(store.database());
    // Takes the store back to version 18: the later columns go, with what the calls held in them,
    // and the version number is set to match, so that the next open() has to migrate.
    QVERIFY(dropColumnsAfter18(old));
    QVERIFY(old.exec(QStringLiteral("UPDATE Versao_Esquema SET Versao = 18")));
    store.close();

    store.open();
    QCOMPARE(StoreSchema(store).version(), StoreSchema::kVersion);
    QCOMPARE(CallQuery(store, theDays(CallFilter::Missed::Returned)).totals().calls, 1);

    // A site that learns its area code later finds the returns after pricing its calls again.
    const auto unset = std::make_unique<TemporaryStore>();
    // Without an area code, 1133334444 calling in keeps its 11 and cannot equal the 33334444
    // dialled, so the first count is 0.
    unset->config.pricing.plan = DialPlan{QStringLiteral("0"), QString()};
    unset->store = std::make_unique<CallStore>(unset->config, TemporaryStore::connectionName());
    unset->store->open();
    storeCalls(*unset->store, {kMissed, {"2002", "10:06:00", "S", {}, "033334444", 60}});
    QCOMPARE(CallQuery(*unset->store, theDays(CallFilter::Missed::Returned)).totals().calls, 0);
    unset->store->close();
    unset->config.pricing.plan.areaCode = QStringLiteral("11");
    // A second CallStore on the same config, now with area code 11. The first is closed before the
    // change, and rateBatch comes before the question, because the stored calls were worked out
    // under the plan without an area code.
    CallStore again(unset->config, TemporaryStore::connectionName());
    again.open();
    CallRating(again).rateBatch({});
    QCOMPARE(CallQuery(again, theDays(CallFilter::Missed::Returned)).totals().calls, 1);
}

// Runs the class without a GUI application. The .moc is included after it because the Q_OBJECT
// class is declared in a .cpp, and its meta-object code needs to see that declaration.
QTEST_GUILESS_MAIN(TestMissedCalls)
#include "tst_missedcalls.moc"
