#include "tariff/pricing.h"

#include "recordgenerator.h"
#include "tariff/callpricer.h"

#include <limits>
#include <QHash>
#include <QTest>

// Calls classified by the Brazilian numbering plan and priced exactly to the centavo.
class TestTariff : public QObject
{
    Q_OBJECT
private slots:
    void classifies_data();
    void classifies();
    void prices_data();
    void prices();
    void extremeTariffs_data();
    void extremeTariffs();
    void freeClassesCostNothing_data();
    void freeClassesCostNothing();
    void priceChangeKeepsOlderCalls();
    void money_data();
    void money();
    void moneyText_data();
    void moneyText();
    void simulatorDialsByTheNumberingPlan();
};

Q_DECLARE_METATYPE(CallClass)

void TestTariff::classifies_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("exitPrefix");
    QTest::addColumn<CallClass>("expected");
    // The site is in area 61 (Brasília); the exchange prints its exit digit 0 unless said.
    const QList<std::tuple<const char *, const char *, const char *, CallClass>> rows = {
        {"local fixed", "033334444", "0", CallClass::Local},
        {"local fixed, no exit digit printed", "33334444", "", CallClass::Local},
        {"local fixed with carrier and own area code", "0021613333 4444", "0", CallClass::Local},
        {"local mobile", "0987654321", "0", CallClass::Vc1},
        {"mobile, same first digit of area", "00216298765 4321", "0", CallClass::Vc2},
        {"mobile, other region", "0021119876-54321", "0", CallClass::Vc3},
        {"fixed in another area", "00211133334444", "0", CallClass::Ldn},
        {"international", "000211212345678", "0", CallClass::Ldi},
        {"free 0800", "008001234567", "0", CallClass::Gratuita},
        {"police", "0190", "0", CallClass::Gratuita},
        {"special 0300", "003001234567", "0", CallClass::Especial},
        {"special 0900", "009001234567", "0", CallClass::Especial},
        {"collect", "0902111333344 44", "0", CallClass::ACobrar},
        {"internal extension", "2001", "0", CallClass::Outros},
        {"too short", "03333", "0", CallClass::Outros},
        {"long distance cut short", "0021113333", "0", CallClass::Outros},
        {"letters", "0ABC", "0", CallClass::Outros},
        {"empty", "", "0", CallClass::Outros},
    };
    for (const auto &[name, printed, exitPrefix, expected] : rows) {
        QTest::newRow(name) << QString::fromLatin1(printed) << QString::fromLatin1(exitPrefix)
                            << expected;
    }
}

void TestTariff::classifies()
{
    QFETCH(QString, printed);
    QFETCH(QString, exitPrefix);
    QFETCH(CallClass, expected);
    QCOMPARE(classCode(classify(printed, {exitPrefix, QStringLiteral("61")})), classCode(expected));
}

void TestTariff::prices_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("billed");
    QTest::addColumn<QString>("cost"); // at R$ 0,1234 a minute, 30 s minimum, 6 s increments
    QTest::newRow("below the free threshold") << 2 << 0 << "0,00";
    QTest::newRow("at the threshold: the minimum") << 3 << 30 << "0,06";
    QTest::newRow("the minimum") << 30 << 30 << "0,06";
    QTest::newRow("one second over: one increment") << 31 << 36 << "0,07";
    QTest::newRow("a whole increment") << 36 << 36 << "0,07";
    QTest::newRow("a minute") << 60 << 60 << "0,12";
    QTest::newRow("an hour and a second") << 3601 << 3606 << "7,42";
}

void TestTariff::prices()
{
    QFETCH(int, duration);
    QFETCH(int, billed);
    QFETCH(QString, cost);
    const Tariff tariff{CallClass::Local, *Money::fromText(QStringLiteral("0,1234")), 30, 6,
                        QDate(2026, 1, 1)};
    QCOMPARE(billedSeconds(duration, tariff, 3), billed);
    QCOMPARE(callCost(duration, tariff, 3)->toText(), cost);
}

void TestTariff::extremeTariffs_data()
{
    QTest::addColumn<QString>("perMinute");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("cost"); // "-" for none

    QTest::newRow("an increment as large as an int")
        << "0,10" << std::numeric_limits<int>::max() << 100 << "3579139,46";
    QTest::newRow("the largest price for the longest call")
        << "10000,0000" << 1 << std::numeric_limits<int>::max() << "357913941166,67";
    QTest::newRow("a price past any sense") << "999999999999,9999" << 6 << 3600 << "-";
}

void TestTariff::extremeTariffs()
{
    QFETCH(QString, perMinute);
    QFETCH(int, increment);
    QFETCH(int, duration);
    QFETCH(QString, cost);
    const Tariff tariff{CallClass::Local, *Money::fromText(perMinute), 30, increment,
                        QDate(2026, 1, 1)};
    const auto priced = callCost(duration, tariff, 3);
    QCOMPARE(priced ? priced->toText() : QStringLiteral("-"), cost);
}

void TestTariff::freeClassesCostNothing_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("withoutTariff");
    QTest::addColumn<QString>("withTariff");
    QTest::newRow("free") << "008001234567"
                          << "GRATUITA 0,00"
                          << "GRATUITA 0,05";
    QTest::newRow("collect") << "09021133334444"
                             << "A_COBRAR 0,00"
                             << "A_COBRAR 0,05";
    QTest::newRow("a duration past the store's seconds") << "033334444"
                                                         << "LOCAL -"
                                                         << "LOCAL -";
}

void TestTariff::freeClassesCostNothing()
{
    QFETCH(QString, number);
    QFETCH(QString, withoutTariff);
    QFETCH(QString, withTariff);
    TariffSettings settings;
    settings.plan.areaCode = QStringLiteral("61");
    const QString duration =
        number == u"033334444" ? QStringLiteral("999999:59:59") : QStringLiteral("0:01:00");
    auto rated = [&](const CallPricer &pricer) {
        const Rating rating = pricer.rate(number, duration, QDate(2026, 12, 1), QString());
        return rating.callClass + u' ' +
               (rating.cost ? rating.cost->toText() : QStringLiteral("-"));
    };
    QCOMPARE(rated(CallPricer(settings, {})), withoutTariff);
    std::vector<Tariff> tariffs;
    for (const CallClass priced : {CallClass::Gratuita, CallClass::ACobrar, CallClass::Local})
        tariffs.push_back({priced, *Money::fromText("0,05"), 0, 60, QDate(2026, 1, 1)});
    QCOMPARE(rated(CallPricer(settings, tariffs)), withTariff);
}

void TestTariff::priceChangeKeepsOlderCalls()
{
    const std::vector<Tariff> tariffs = {
        {CallClass::Vc1, *Money::fromText("1.00"), 30, 6, QDate(2026, 1, 1)},
        {CallClass::Vc1, *Money::fromText("0,80"), 30, 6, QDate(2026, 12, 10)},
        {CallClass::Local, *Money::fromText("0,10"), 30, 6, QDate(2026, 12, 1)},
    };
    auto costOn = [&](QDate day) {
        const auto tariff = tariffOn(tariffs, CallClass::Vc1, day);
        return tariff ? callCost(60, *tariff, 3)->toText() : QStringLiteral("nenhuma");
    };
    QCOMPARE(costOn(QDate(2025, 12, 31)), "nenhuma");
    QCOMPARE(costOn(QDate(2026, 12, 9)), "1,00");
    QCOMPARE(costOn(QDate(2026, 12, 10)), "0,80");
    QCOMPARE(costOn(QDate(2026, 12, 31)), "0,80");
}

void TestTariff::money_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("units"); // -1: refused
    QTest::newRow("comma") << "0,12" << qint64(1200);
    QTest::newRow("point, four decimals") << "1.2345" << qint64(12345);
    QTest::newRow("whole") << "3" << qint64(30000);
    QTest::newRow("five decimals") << "0,12345" << qint64(-1);
    QTest::newRow("negative") << "-1" << qint64(-1);
    QTest::newRow("thousands separator") << "1.000,00" << qint64(-1);
}

void TestTariff::money()
{
    QFETCH(QString, text);
    QFETCH(qint64, units);
    const auto money = Money::fromText(text);
    QCOMPARE(money ? money->units() : -1, units);
    // Half a centavo rounds up.
    QCOMPARE(Money::fromUnits(50).roundedToCentavo().toPlainText(), "0.01");
    QCOMPARE(Money::fromUnits(49).roundedToCentavo().toPlainText(), "0.00");
}

// A demonstration prices its calls: the simulator dials what an office in area code 11 dials.
void TestTariff::simulatorDialsByTheNumberingPlan()
{
    RecordGenerator generator(3);
    QHash<CallClass, int> calls;
    constexpr int kCalls = 2000;
    for (int i = 0; i < kCalls; ++i) {
        const QString number = QString::fromLatin1(generator.record().mid(39, 19).trimmed());
        ++calls[classify(number, DialPlan{QStringLiteral("0"), QStringLiteral("11")})];
    }
    QCOMPARE(calls.value(CallClass::Outros), 0);
    for (const CallClass expected :
         {CallClass::Local, CallClass::Vc1, CallClass::Vc2, CallClass::Vc3, CallClass::Ldn,
          CallClass::Ldi, CallClass::Gratuita, CallClass::Especial})
        QVERIFY2(calls.value(expected) > 0, qPrintable(classCode(expected)));
    QVERIFY(calls.value(CallClass::Local) > kCalls / 4);
    QVERIFY(calls.value(CallClass::Ldi) < kCalls / 10);
}

// As people read money, on every front: to the centavo, thousands grouped, a price to the fourth
// decimal when it has one.
void TestTariff::moneyText_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing") << qint64(0) << "R$ 0,00";
    QTest::newRow("centavos") << qint64(25'000) << "R$ 2,50";
    QTest::newRow("a price") << qint64(1234) << "R$ 0,1234";
    QTest::newRow("a price's fourth decimal kept") << qint64(123'450) << "R$ 12,3450";
    QTest::newRow("below a thousand") << qint64(9'999'900) << "R$ 999,99";
    QTest::newRow("a thousand") << qint64(10'000'000) << "R$ 1.000,00";
    QTest::newRow("millions") << qint64(12'345'678'900) << "R$ 1.234.567,89";
    QTest::newRow("a price above a thousand") << qint64(12'345'678) << "R$ 1.234,5678";
    QTest::newRow("owed") << qint64(-12'345'600) << "R$ -1.234,56";
    QTest::newRow("owed below a real") << qint64(-500) << "R$ -0,05";
}

void TestTariff::moneyText()
{
    QFETCH(qint64, units);
    QFETCH(QString, shown);
    QCOMPARE(Money::fromUnits(units).toMoneyText(), shown);
    // Reports add up the amounts they show.
    const auto read = Money::fromMoneyText(shown);
    QCOMPARE(read ? read->units() : -1, units);
}

QTEST_GUILESS_MAIN(TestTariff)
#include "tst_tariff.moc"
