/*
 * Stores calls under a known area code and a small tariff table, then compares the class and cost
 * written to each record. CallRating is run afterwards over calls that already have a price, or
 * have none yet, to see that prices follow the tariffs. The tests of pricing read their results
 * back through ratings(). The last test feeds good and bad tariff files to the reader and checks
 * the message, down to the line number.
 */
#include "common/failure.h"
#include "filefixture.h"
#include "files/tarifffile.h"
#include "samplecall.h"
#include "store/callrating.h"
#include "store/capturedcalls.h"
#include "store/tarifftable.h"
#include "storefixture.h"

#include <QSqlQuery>
#include <QTest>

// Every stored call with its class and exact cost: at capture, after a tariff correction, and
// for the calls stored before the site's area code was set.
class TestCallCosts : public QObject
{
    Q_OBJECT
private slots:
    void storedCallsArePriced();
    void tariffChangeInThePeriod();
    void unratedCallsGetRated();
    void onlyOutgoingCallsCost();
    void tariffFile_data();
    void tariffFile();
};

namespace {

// Prices are accepted with a comma or a point. VC1 appears twice, so the day of the call decides:
// 1,00 a minute from 1 January, 0.80 from 10 December. Each row bills at least 30 seconds and then
// in steps of 6.
const QByteArray kTariffs = "Classe;Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia\n"
                            "LOCAL;0,10;30;6;01/01/2026\n"
                            "VC1;1,00;30;6;01/01/2026\n"
                            "VC1;0.80;30;6;10/12/2026\n";

// A copy of the fixture's configuration, so a store opened with it works on the same database, but
// with the area code that pricing needs.
StoreConfig pricedConfig(const TemporaryStore &fixture)
{
    StoreConfig config = fixture.config;
    config.pricing.plan.areaCode = QStringLiteral("61");
    return config;
}

// The folder and its file vanish on return, which is harmless because readTariffFile() hands over
// the rows already read.
void loadTariffs(CallStore &store)
{
    QTemporaryDir folder;
    TariffTable(store).importTariffs(
        readTariffFile(writeFileIn(folder, QStringLiteral("t.csv"), kTariffs)));
}

CallRow callTo(const QString &number, QDate day, const QString &duration)
{
    CallRow call = sampleCall(QStringLiteral("2001"));
    call.numeroDisc = number;
    call.dataFinal = day;
    call.duracao = duration;
    return call;
}

// Classe and Custo (in reais, two decimals) of each call, in Cod order.
QStringList ratings(CallStore &store)
{
    // A null cost leaves nothing after the semicolon while a cost of zero gives "0.00", so a call
    // without a price can be told from a free one.
    QSqlQuery query(store.database());
    query.exec(QStringLiteral("SELECT Classe, Custo FROM Tbl_Simples ORDER BY Cod"));
    QStringList found;
    while (query.next()) {
        found << query.value(0).toString() + u';' +
                     (query.value(1).isNull()
                          ? QString()
                          : Money::fromUnits(query.value(1).toLongLong()).toPlainText());
    }
    return found;
}

} // namespace

void TestCallCosts::storedCallsArePriced()
{
    TemporaryStore fixture;
    CallStore store(pricedConfig(fixture), uniqueName("priced"));
    loadTariffs(store);
    // The first call lasts 60 seconds at 0,10 a minute: 0.10. The second lasts 31, past the
    // minimum of 30, and is rounded up to 36 in steps of 6: 36/60 of 1,00 is 0.60.
    CapturedCalls(store).storeCaptured({callTo("033334444", QDate(2026, 12, 1), "0:01:00"),
                                        callTo("0987654321", QDate(2026, 12, 1), "0:00:31"),
                                        callTo("2002", QDate(2026, 12, 1), "0:05:00"),
                                        callTo("00211133334444", QDate(2026, 12, 1), "0:01:00")},
                                       {}, "pc1");
    // LDN has no tariff: classified, no cost.
    QCOMPARE(ratings(store), (QStringList{"LOCAL;0.10", "VC1;0.60", "OUTROS;0.00", "LDN;"}));
}

void TestCallCosts::tariffChangeInThePeriod()
{
    TemporaryStore fixture;
    CallStore store(pricedConfig(fixture), uniqueName("priced"));
    loadTariffs(store);
    // The same call on the eve of the new price and on its first day: a tariff applies from its
    // date on, that day included.
    CapturedCalls(store).storeCaptured({callTo("0987654321", QDate(2026, 12, 9), "0:01:00"),
                                        callTo("0987654321", QDate(2026, 12, 10), "0:01:00")},
                                       {}, "pc1");
    QCOMPARE(ratings(store), (QStringList{"VC1;1.00", "VC1;0.80"}));

    // A correction of the new price, then the period priced again.
    QTemporaryDir folder;
    // The class and date match a row already in the table, whose price is replaced. The January
    // price is not in this file and stays, so the call of the 9th still costs 1.00.
    TariffTable(store).importTariffs(readTariffFile(
        writeFileIn(folder, QStringLiteral("t.csv"),
                    "Classe;Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia\n"
                    "VC1;0,75;30;6;10/12/2026\n")));
    CallRating::Batch batch{QDate(2026, 12, 1), QDate(2026, 12, 31), false, 0, 1};
    // rateBatch() returns the Cod to resume after, and 0 when nothing is left. Carrying it into
    // afterCod is what moves the loop forward and ends it.
    while ((batch.afterCod = CallRating(store).rateBatch(batch)) > 0) {
    }
    QCOMPARE(ratings(store), (QStringList{"VC1;1.00", "VC1;0.75"}));
}

void TestCallCosts::unratedCallsGetRated()
{
    TemporaryStore fixture;
    // Without an area code the call is stored with neither class nor cost, hence the lone
    // semicolon.
    CapturedCalls(*fixture.store)
        .storeCaptured({callTo("033334444", QDate(2026, 12, 1), "0:01:00")}, {}, "pc1");
    QCOMPARE(ratings(*fixture.store), QStringList{";"});
    fixture.store->close();
    CallStore store(pricedConfig(fixture), uniqueName("priced"));
    loadTariffs(store);
    CallRating::Batch batch;
    batch.onlyUnrated = true;
    // The 1 is the Cod of the only call, not a success flag. Asking again after that Cod finds
    // nothing and gives 0.
    QCOMPARE(CallRating(store).rateBatch(batch), 1);
    batch.afterCod = 1;
    QCOMPARE(CallRating(store).rateBatch(batch), 0);
    QCOMPARE(ratings(store), QStringList{"LOCAL;0.10"});
}

void TestCallCosts::onlyOutgoingCallsCost()
{
    TemporaryStore fixture;
    CallStore store(pricedConfig(fixture), uniqueName("priced"));
    loadTariffs(store);
    // The caller's number of an incoming call would read as a mobile's.
    std::vector<CaptureOutcome> calls;
    // The number is the same in all four calls, so only the direction can make the difference. A
    // call with no direction is priced as an outgoing one.
    for (const QStringView direction :
         {Direction::kIncoming, Direction::kInternal, Direction::kOutgoing, QStringView()}) {
        CallRow call = callTo("0987654321", QDate(2026, 12, 1), "0:01:00");
        call.direcao = direction.toString();
        calls.push_back(call);
    }
    CapturedCalls(store).storeCaptured(calls, {}, "pc1");
    const QStringList expected{"ENTRADA;0.00", "INTERNA;0.00", "VC1;1.00", "VC1;1.00"};
    QCOMPARE(ratings(store), expected);
    // Priced again, they stay so.
    QSqlQuery(store.database()).exec(QStringLiteral("UPDATE Tbl_Simples SET Classe = NULL"));
    // Clearing the class alone is enough to make the calls unrated again, and one default batch
    // covers all four.
    CallRating::Batch batch;
    batch.onlyUnrated = true;
    CallRating(store).rateBatch(batch);
    QCOMPARE(ratings(store), expected);
}

void TestCallCosts::tariffFile_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("reason"); // empty: read
    QTest::newRow("good") << QByteArray("LDI;2,5;60;60;01/02/2026\n") << "";
    QTest::newRow("unknown class")
        << QByteArray("DDD;1;30;6;01/01/2026\n") << "linha 2: a classe \"DDD\" não existe";
    QTest::newRow("bad price") << QByteArray("LOCAL;R$ 1;30;6;01/01/2026\n")
                               << "linha 2: o preço por minuto \"R$ 1\" não é um valor";
    QTest::newRow("bad date") << QByteArray("LOCAL;1;30;6;2026-01-01\n")
                              << "linha 2: a vigência \"2026-01-01\" não é uma data";
    QTest::newRow("one column") << QByteArray("LOCAL\n") << "linha 2: tem 1 coluna; são 5";
    QTest::newRow("twice") << QByteArray("LOCAL;1;30;6;01/01/2026\nLOCAL;2;30;6;01/01/2026\n")
                           << "linha 3: LOCAL em 01/01/2026 já aparece antes";
    QTest::newRow("a price past the limit")
        << QByteArray("LOCAL;999999999999,9999;30;6;01/01/2026\n")
        << "linha 2: o preço por minuto \"999999999999,9999\" passa de R$ 10.000,00";
    QTest::newRow("a negative minimum") << QByteArray("LOCAL;1;-30;6;01/01/2026\n")
                                        << "linha 2: o mínimo \"-30\" não é um número inteiro";
    // The increment may be at most 86400, the seconds in a day.
    QTest::newRow("an increment past a day")
        << QByteArray("LOCAL;1;30;2147483647;01/01/2026\n")
        << "linha 2: o incremento \"2147483647\" não é um número inteiro de segundos de 0 a 86400";
}

void TestCallCosts::tariffFile()
{
    QFETCH(QByteArray, rows);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path =
        writeFileIn(folder, QStringLiteral("t.csv"),
                    "Classe;Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia\n" + rows);
    try {
        const std::vector<Tariff> tariffs = readTariffFile(path);
        // Only the good row gets past this check. Its price of 2,5 reads as 25,000 units, so a
        // unit is a ten-thousandth of a real.
        QVERIFY2(reason.isEmpty(), "a bad file was read");
        QCOMPARE(tariffs.front().perMinute.units(), 25'000);
        QCOMPARE(tariffs.front().minimumSeconds, 60);
    } catch (const Failure &error) {
        // Emptiness is tested first because contains() is true for an empty string, which would
        // let the good row pass on an unexpected failure.
        QVERIFY2(!reason.isEmpty() && error.message().contains(reason),
                 qPrintable(error.message()));
    }
}

QTEST_GUILESS_MAIN(TestCallCosts)
#include "tst_callcosts.moc"
