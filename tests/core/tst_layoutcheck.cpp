#include "capture/layoutcheck.h"
#include "record/layoutfile.h"

#include <QTest>

// What --check-layout and the first-run assistant tell of a sample: the date order the exchange
// writes, when the sample shows it.
class TestLayoutCheck : public QObject
{
    Q_OBJECT
private slots:
    void dateOrderOfTheSample_data();
    void dateOrderOfTheSample();
};

namespace {

// A KX-TEM824 set for the United States: the month first.
const QByteArray kMissed = "12/19/26  3:17PM       01  <    incoming    >1133224455"
                           "                 ....\r\n";
const QByteArray kAnswered = "12/19/26  3:18PM  204  01  <    incoming    >1133224455"
                             "       00:02'10  ....\r\n";
// Day 1 of December or 12 January: either order reads it.
const QByteArray kEitherWay = "12/01/26  9:00AM  203  05  1133224455"
                              "                         00:00'16  ....\r\n";
// Only day first: 31 December.
const QByteArray kDayFirst = "31/12/26  9:05AM  203  05  1133224455"
                             "                         00:00'16  ....\r\n";

} // namespace

void TestLayoutCheck::dateOrderOfTheSample_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<QString>("suggested"); // the dateOrder offered, or empty
    QTest::addColumn<QString>("said");      // the start of what the summary says of it

    QTest::newRow("every record reads month first, some only so")
        << kMissed + kAnswered + kEitherWay << "month-day"
        << "A central escreve as datas com o mês antes do dia: 2 bilhetes da amostra só têm data "
           "válida assim, e nenhum só com o dia antes do mês. Ponha dateOrder=month-day no grupo "
           "[Input] das configurações";
    QTest::newRow("some read only one way, some only the other")
        << kMissed + kDayFirst << ""
        << "Aviso: 1 bilhetes rejeitados só têm data válida com o mês antes do dia, e 1 bilhetes "
           "só com a ordem do leiaute. A central escreve as datas assim? Diga-o com "
           "dateOrder=month-day no grupo [Input] das configurações.";
    QTest::newRow("day first, as the layout says") << kDayFirst + kEitherWay << ""
                                                   << "";
}

void TestLayoutCheck::dateOrderOfTheSample()
{
    QFETCH(QByteArray, sample);
    QFETCH(QString, suggested);
    QFETCH(QString, said);
    LayoutCheck check(loadLayout(QStringLiteral("panasonic-kxtea"), QStringLiteral("/none")),
                      RegionalSettings());
    // Fed a byte at a time, as a link may bring it.
    for (const char byte : sample)
        check.feed(QByteArray(1, byte));
    check.finish();
    QCOMPARE(check.suggestedDateOrder() ? dateOrderName(*check.suggestedDateOrder()) : QString(),
             suggested);
    const QStringList summary = check.summary();
    QCOMPARE(summary.size(), said.isEmpty() ? 1 : 2);
    if (!said.isEmpty())
        QVERIFY2(summary.last().startsWith(said), qPrintable(summary.last()));
}

QTEST_GUILESS_MAIN(TestLayoutCheck)
#include "tst_layoutcheck.moc"
