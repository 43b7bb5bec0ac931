/*
 * Checks that lines printed by telephone exchanges decode into the expected call columns, and that
 * bad layout texts are refused with the right message. Most tests take a layout from loadLayout or
 * parseLayout, cut the bytes into lines with RecordFramer, decode each line against a fixed date
 * and flatten the result to one string, so a row can state a whole record as text. Tests of a
 * single line call decode directly. A layout object carries state between lines, since a line of
 * titles tells where later fields stand, so lines must be decoded in the order they arrive. Tests
 * that change the time zone hold a guard that puts it back.
 */
#include "common/failure.h"
#include "filefixture.h"
#include "input/recordframer.h"
#include "record/layoutfile.h"
#include "record/windows1252.h"

#include <ctime>
#include <QDir>
#include <QScopeGuard>
#include <QTest>

// Record layouts: the built-in ones read their makers' sample records, layout files are read or
// refused with the line and key at fault, and fields become the calls table's columns.
class TestRecordLayout : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data first and then the slot of the same name once for each
    // row it added, so the two names must stay in step.
    void builtInLayoutsReadSamples_data();
    void builtInLayoutsReadSamples();
    void layoutFileDecodes_data();
    void layoutFileDecodes();
    void faultyLayoutFilesAreRefused_data();
    void faultyLayoutFilesAreRefused();
    void callRules_data();
    void callRules();
    void dateOrder();
    void timesAsPrintedWhateverTheZone();
    void framedRecords();
    void columnsByTheirNames();
    void callKeys_data();
    void callKeys();
    void durationFromStartAndEnd();
    void datesWithoutYear_data();
    void datesWithoutYear();
    void durations_data();
    void durations();
    void layoutsAreFoundByName();
};

namespace {

// The day on which records count as received. It is fixed because years printed with two digits or
// left out are worked out from it: with the real clock the expected dates would change as time
// passes.
const QDate kToday(2026, 12, 15);

// "skip", "reject: REASON" or the columns joined by '|', dates dd/MM/yyyy, then the direction,
// whether it was answered (1, 0 or empty) and the ring time; and, where the layout tells secret
// dialling, whether the number was dialled in secret (1 or 0).
QString outcome(const DecodedLine &decoded)
{
    // A skipped line has to be told apart before the call is looked at: a line without a call
    // counts as refused only when it was not skipped.
    if (decoded.skipped)
        return QStringLiteral("skip");
    if (!decoded.call)
        return QStringLiteral("reject: ") + decoded.reason;
    const CallRow &call = *decoded.call;
    // Empty columns keep their bar, so there are eleven columns whatever the record holds, and a
    // value that slips into its neighbour's column shows up. The secret mark adds a twelfth only
    // when the layout tells it, which keeps "not secret" (0) apart from "not known" (nothing).
    return QStringList{call.ramal,
                       call.tronco,
                       call.dataFinal.toString(QStringLiteral("dd/MM/yyyy")),
                       call.horaFinal.toString(QStringLiteral("HH:mm:ss")),
                       call.duracao,
                       call.numeroDisc,
                       call.codUsuario,
                       call.tipoChamada,
                       call.direcao,
                       call.atendida ? QString::number(int(*call.atendida)) : QString(),
                       call.toque ? QString::number(*call.toque) : QString()}
               .join(u'|') +
           (call.secreta ? QStringLiteral("|") + QString::number(int(*call.secreta)) : QString());
}

// Goes the way of received bytes: the layout's own record end cuts them, then each line is turned
// from Windows-1252 into text and decoded. The outcomes keep the order of the lines, skipped and
// refused ones included, so a test also notices a line too many or too few.
QStringList decodeAll(const RecordLayout &layout, const QByteArray &bytes)
{
    QStringList outcomes;
    RecordFramer framer(layout.recordEnd);
    framer.feed(bytes, [&](const QByteArray &line, qsizetype, RecordFramer::LineEnd) {
        // The same layout object takes every line, which lets a line of titles govern the records
        // after it.
        outcomes << outcome(layout.decode(fromWindows1252(line), RegionalSettings(), kToday));
    });
    return outcomes;
}

QByteArray readSample(const QString &name)
{
    // QFINDTESTDATA looks in several places, the source folder among them, so the samples are
    // found whatever folder the test is started from.
    QFile file(QFINDTESTDATA(QStringLiteral("layouts/") + name));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A fixed layout of 30 characters, as an installer would write one.
const QByteArray kFixedLayout = "; PABX do prédio\n"
                                "[Layout]\n"
                                "format=fixed\n"
                                "recordEnd=LF\n"
                                "length=30\n"
                                "ignore1=^=+$\n"
                                "\n"
                                "[Fields]\n"
                                "Ramal=1,4\n"
                                "Data_Final=6,8,dd.MM.yy\n"
                                "Hora_Final=15,5,HH:mm\n"
                                "Duracao=21,5,seconds\n"
                                "Numero_Disc=27,4\n";

// Directions, per-direction fields, ring time as a difference, and dates month first.
const QByteArray kRulesLayout = "[Layout]\n"
                                "format=separated\n"
                                "recordEnd=LF\n"
                                "dateOrder=month-day\n"
                                "[Fields]\n"
                                "Data_Final=1,dd/MM/yy\n"
                                "Hora_Final=2,hh:mmAP\n"
                                "Ramal=3\n"
                                "Numero_Disc=4\n"
                                "Duracao=5,seconds\n"
                                "Toque=6-5,seconds\n"
                                "Ramal.incoming=4,^ext-(\\d+)$\n"
                                "Numero_Disc.incoming=3\n"
                                "[Calls]\n"
                                "internal=4,^#\n"
                                "incoming=7,^in$\n"
                                "unanswered=8,^(?!ok$)\n";

// The process's time zone set until the guard goes.
auto zoneSetTo(const char *zone)
{
    // The old value is read before it is overwritten, as the guard needs it later. The C library
    // keeps the zone it has worked out, hence tzset after each change of TZ.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    // The old value is captured by copy because the guard outlives this function. The caller must
    // keep the guard in a named variable: a discarded one would put the old zone back at once,
    // before the test body ran.
    return qScopeGuard([previous] {
        qputenv("TZ", previous);
        tzset();
    });
}

// Parsed anew at each call, so dateOrder can change its layout without touching the one callRules
// reads.
RecordLayout rulesLayout()
{
    return parseLayout(QString::fromUtf8(kRulesLayout), QStringLiteral("regras"),
                       QStringLiteral("regras.conf"));
}

} // namespace

void TestRecordLayout::callRules_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    // Toque=6-5 gives 70 - 65 = 5 seconds of ringing, and 65 seconds of talk become 0:01:05.
    // "0800" has no # and "out" is not "in", so the direction stays empty; "ok" escapes the
    // unanswered rule, which makes the call answered.
    QTest::newRow("no rule matches: direction unknown")
        << "12/31/26;3:04PM;201;0800;65;70;out;ok"
        << "201||31/12/2026|15:04:00|0:01:05|0800||||1|5";
    // The # that matched ^# is taken off, so 202 is stored. A time without AM or PM is accepted
    // under hh:mmAP and read as 09:32.
    QTest::newRow("a marker tells the direction and leaves the number")
        << "12/31/26;09:32;201;#202;10;10;out;ok"
        << "201||31/12/2026|09:32:00|0:00:10|202|||I|1|0";
    // Column 7 is "in", so Ramal.incoming takes 203 out of "ext-203" and Numero_Disc.incoming
    // reads column 3 instead of column 4. "busy" is not "ok", hence unanswered; 12:05AM is five
    // past midnight.
    QTest::newRow("incoming: extension and caller from other columns")
        << "12/31/26;12:05AM;1133224455;ext-203;0;21;in;busy"
        << "203||31/12/2026|00:05:00|0:00:00|1133224455|||E|0|21";
    // "VM1" does not match ^ext-(\d+)$, which leaves the extension empty but does not refuse the
    // record. The plain Ramal=3 is not used instead, or the caller's number would land in the
    // extension.
    QTest::newRow("incoming to no extension") << "12/31/26;12:05PM;1133224455;VM1;0;3;in;ok"
                                              << "||31/12/2026|12:05:00|0:00:00|1133224455|||E|1|3";
    // 65 - 70 is -5, and a negative ring time refuses the whole record. The message shows both
    // values in the order of the subtraction.
    QTest::newRow("ring time below zero")
        << "12/31/26;10:00;201;0800;70;65;out;ok"
        << "reject: Tempo de toque inválido no bilhete: \"65-70\"";
    // With a PM mark the hour must fit a 12-hour clock, so 13 is refused and not taken as one in
    // the afternoon.
    QTest::newRow("13 o'clock PM") << "12/31/26;13:00PM;201;0800;1;1;out;ok"
                                   << "reject: Hora inválida no bilhete: \"13:00PM\"";
    // With month-day in force 31 would be the month. The record is refused, as the reader does not
    // try the other order by itself.
    QTest::newRow("day first where the month comes first")
        << "31/12/26;10:00;201;0800;1;1;out;ok"
        << "reject: Data inválida no bilhete: \"31/12/26\"";
}

void TestRecordLayout::callRules()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(outcome(rulesLayout().decode(line, RegionalSettings(), kToday)), expected);
}

// The same two records are read before and after the order is switched. 31/12 makes sense only
// with the day first, while 01/02 makes sense both ways and shows which order was used.
void TestRecordLayout::dateOrder()
{
    RecordLayout layout = rulesLayout();
    const QString dayFirst = QStringLiteral("31/12/26;10:00;201;0800;1;1;out;ok");
    const QString ambiguous = QStringLiteral("01/02/26;10:00;201;0800;1;1;out;ok");
    // What --check-layout warns of: dates that read only the other way round.
    QVERIFY(layout.readsInOtherDateOrder(dayFirst, RegionalSettings(), kToday));
    // 01/02/26 is a date in both orders, so nothing can be told from it and no warning is due.
    QVERIFY(!layout.readsInOtherDateOrder(ambiguous, RegionalSettings(), kToday));
    // Month first, 01/02 is 2 January; after the switch below the same text is 1 February.
    QCOMPARE(layout.decode(ambiguous, RegionalSettings(), kToday).call->dataFinal,
             QDate(2026, 1, 2));
    // The settings say the exchange's country prints the day first.
    layout.setDateOrder(DateOrder::DayMonth);
    // The format in the layout text is dd/MM/yy both times; it is the date order that decides how
    // it is applied.
    QCOMPARE(layout.decode(dayFirst, RegionalSettings(), kToday).call->dataFinal,
             QDate(2026, 12, 31));
    QCOMPARE(layout.decode(ambiguous, RegionalSettings(), kToday).call->dataFinal,
             QDate(2026, 2, 1));
    // The line now reads in the order that was set, so it is no longer one that reads only the
    // other way round.
    QVERIFY(!layout.readsInOtherDateOrder(dayFirst, RegionalSettings(), kToday));
    // A year-first date has one order whatever the setting.
    RecordLayout asterisk = loadLayout(QStringLiteral("asterisk-csv"), QStringLiteral("/none"));
    // The format must come out unchanged: swapping month and day in yyyy-MM-dd would misread each
    // date of this layout.
    asterisk.setDateOrder(DateOrder::MonthDay);
    QCOMPARE(asterisk.field(CallField::DataFinal).format, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Printed dates and times must be stored as they stand. Turning them into a local moment on the
// way would move or spoil 00:30 on a night when that half hour did not exist in the zone.
void TestRecordLayout::timesAsPrintedWhateverTheZone()
{
    // São Paulo's clocks skipped from midnight to one on 4 November 2018.
    const auto restore = zoneSetTo("America/Sao_Paulo");
    // Both records give 00:30, the first in its opening column and the second as the last of its
    // three times.
    const std::pair<const char *, QString> records[] = {
        {"avaya-ipoffice", QStringLiteral("2018/11/04 00:30:00,00:01:00,2,201,O,0800,0800,,0,1,0,"
                                          "E201,Ana,T9001,Linha 1,0,0,,,,,,,,,,,,,")},
        {"asterisk-csv", QStringLiteral("\"\",\"201\",\"0800\",\"c\",\"\",\"\",\"\",\"Dial\",\"\","
                                        "\"2018-11-04 00:29:00\",\"2018-11-04 00:29:00\","
                                        "\"2018-11-04 00:30:00\",60,60,\"ANSWERED\",\"\"")}};
    for (const auto &[name, record] : records) {
        // There is no folder /none, so no layout file can stand in for the built-in one.
        const DecodedLine decoded = loadLayout(QString::fromUtf8(name), QStringLiteral("/none"))
                                        .decode(record, RegionalSettings(), kToday);
        // Checked before the call is read below, and shows the reader's reason if the record was
        // refused.
        QVERIFY2(decoded.call, qPrintable(decoded.reason));
        QCOMPARE(decoded.call->dataFinal, QDate(2018, 11, 4));
        QCOMPARE(decoded.call->horaFinal, QTime(0, 30));
    }
}

void TestRecordLayout::builtInLayoutsReadSamples_data()
{
    // The layout column is also the name of the sample file, and the list holds one outcome for
    // each line of that sample.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("expected");

    // Fields as each maker's manual orders them; the samples are written from those manuals.
    QTest::newRow("Panasonic Pattern A: page header, 12- and 24-hour clock, markers, secret")
        << "panasonic-smdr"
        << QStringList{"skip",
                       "skip",
                       "1200|01|01/12/2026|10:03:00|0:01:05|01133224455|0042||S|1|5|0",
                       "1201|02|01/12/2026|13:07:00|0:12:05|ABC COMPANY12345678|||E|1|5|0",
                       "1202|03|01/12/2026|23:59:00|1:02:03|0213334444|0007||S|1||0",
                       "skip",
                       "205||13/12/2026|14:20:00||210|||I|1||0",
                       "206|04|13/12/2026|14:21:00|0:00:00|1133224455|||E|0|12|0",
                       "207|05|13/12/2026|14:22:00|0:00:07|0800.....44|||S|1|0|1",
                       "208|06|13/12/2026|14:23:00|0:01:10|86629144|||S|1|3|1"};
    // The ring column, next to last, is empty in these outcomes, so a cost must not slip into it.
    QTest::newRow("Panasonic Pattern B: cost in place of the ring time")
        << "panasonic-smdr-b"
        << QStringList{"skip", "skip", "120|02|27/11/2026|08:56:00|0:02:25|7149133|||S|1||0",
                       "606|06|27/11/2026|09:01:00|0:00:00||||E|0||0",
                       "131||27/11/2026|09:04:00||137|||I|1||0"};
    // Trunk 0001 keeps its zeros, because trunks, extensions and codes are text here and not
    // numbers.
    QTest::newRow("Panasonic Pattern C: four-digit trunk, long dial field")
        << "panasonic-smdr-c"
        << QStringList{"skip", "skip", "138|0001|04/01/2026|09:32:00|0:00:28|7103800|||S|1||0",
                       "137|0105|04/01/2026|09:34:00|0:02:25|1133224455|0042||E|1|7|0"};
    // The last line proves that this layout reads the day first: 12/24/26 would need a month 24.
    // The answered and ring columns stay empty, and no secret mark follows, as the layout tells
    // none of them.
    QTest::newRow("Panasonic KX-TD: blank lines, repeated headers, caller after the marker")
        << "panasonic-kxtd"
        << QStringList{"117|02|10/08/2026|12:36:00|0:05:00|0213334444|||S||",
                       "skip",
                       "118|05|10/08/2026|12:42:00|0:00:14||||E||",
                       "117|09|10/08/2026|12:50:00|0:00:08|1133224455|||E||",
                       "skip",
                       "skip",
                       "115|02|10/08/2026|01:04:00|0:02:35|#21*0800|||S||",
                       "reject: Data inválida no bilhete: \"12/24/26\""};
    // A caller printed before anyone answers has no extension and no duration: answered, the
    // call gets a record of its own; missed, that one is all there is.
    QTest::newRow("Panasonic KX-TEA: right-aligned time, transfer mark, callers unanswered")
        << "panasonic-kxtea"
        << QStringList{"skip",
                       "203|05|31/12/2026|12:52:00|0:00:16|1133224455|||S|1||0",
                       "201|02|31/12/2026|12:54:00|0:07:48||||E|1||0",
                       "203|06|31/12/2026|13:04:00|0:00:06|092....1438|4536||S|1||1",
                       "203|01|31/12/2026|13:05:00|0:01:02|1133224455|||E|1||0",
                       "|01|31/12/2026|15:17:00||1133224455|||E|0||0",
                       "204|01|31/12/2026|15:18:00|0:02:10|1133224455|||E|1||0",
                       "|02|31/12/2026|15:20:00|||||E|0||0"};
    // The third line is cut short. It is refused with the column that could not be reached, 12 for
    // Ramal when only 5 are there, and the records after it are still read.
    QTest::newRow("Avaya IP Office: directions, voicemail, internal, a 35-field record")
        << "avaya-ipoffice"
        << QStringList{"skip",
                       "201|T9001|15/12/2026|10:20:30|0:01:23|901133224455|42|O|S|1|4",
                       "reject: A linha tem 5 colunas; o campo Ramal está na coluna 12",
                       "203|T9002|15/12/2026|10:30:00|0:02:00|1133224455||I|E|1|7",
                       "||15/12/2026|10:31:00|0:00:00|||I|E|0|21",
                       "201||15/12/2026|10:32:00|0:00:30|202||O|I|1|2",
                       "201|T9001|15/12/2026|10:33:00|0:01:10|0800123||O|S|1|0"};
    // The offered call has no duration at all, which is an empty column and not 0:00:00. It counts
    // as unanswered, with 25 seconds of ringing.
    QTest::newRow("HiPath 3000: framing bytes, date and time run together, offered call")
        << "siemens-hipath-3000"
        << QStringList{"201|2|15/12/2026|10:20:30|0:01:49|01133224455|0042|2|S|1|",
                       "202|4|15/12/2026|10:21:00|0:02:22|1133224455||1|E|1|19",
                       "203|1|15/12/2026|10:22:00||1133224455||0|E|0|25"};
    // The first three outcomes equal those of the HiPath 3000 although the records are laid out
    // differently. The fourth has type 5 and is expected as an answered incoming call.
    QTest::newRow("HiPath 3750: |-separated, ring time, offered call, transferred segment")
        << "siemens-hipath-3750"
        << QStringList{"201|2|15/12/2026|10:20:30|0:01:49|01133224455||2|S|1|",
                       "202|4|15/12/2026|10:21:00|0:02:22|1133224455||1|E|1|19",
                       "203|1|15/12/2026|10:22:00||1133224455||0|E|0|25",
                       "204|3|15/12/2026|10:23:00|0:00:45|01133224455|0042|5|E|1|"};
    // The dots that fill up the number and the code must be gone from the stored values, unlike
    // the dots in the Panasonic number 0800.....44 above, which stay.
    QTest::newRow("Alcatel 4200: arrows, dot-filled number and code, form feed")
        << "alcatel-4200"
        << QStringList{"201|P01|15/12/2026|10:20:00|0:01:23|01133224455|0042||S||",
                       "202|P02|15/12/2026|10:25:00|0:00:40|1133224455|||E||"};
    // The first two outcomes are the same as for the Alcatel 4200, so the two layouts can be
    // compared call by call.
    QTest::newRow("OmniPCX Office: fields found by shape, with and without IUS and FAC")
        << "alcatel-omnipcx-office"
        << QStringList{"201|P01|15/12/2026|10:20:00|0:01:23|01133224455|0042||S||",
                       "202|P02|15/12/2026|10:25:00|0:00:40|1133224455|||E||",
                       "203|L03|16/12/2026|09:00:00|0:02:00|0800123|||S||"};
    // The date stored is that of the end. The second call ended at 00:00:10 on 1 January after 20
    // seconds, so it began at 23:59:50 on 31 December and only its end falls in 2026.
    QTest::newRow("NEC NEAX: STX and ETX, start and end, a call across the new year")
        << "nec-neax"
        << QStringList{"2001|012|15/12/2026|10:21:23|0:01:23|1133224455|||S||",
                       "2002|013|01/01/2026|00:00:10|0:00:20|1133224455|||E||"};
    // The year comes from kToday. 2 January is already past on 15 December 2026, so it stays in
    // 2026 and is not moved to the next year.
    QTest::newRow("NEC SV: page headers, classes, no year, NO ANSWER, a name line")
        << "nec-sv"
        << QStringList{"skip",
                       "skip",
                       "201|0001|15/12/2026|10:20:00|0:01:23|01133224455|0042||S|1|",
                       "202|0002|15/12/2026|10:25:00|0:00:40|1133224455|||E|1|",
                       "203|0002|15/12/2026|10:30:00|0:00:00|1133224455|||E|0|",
                       "204||15/12/2026|10:31:00|0:00:12|205|||I|1|",
                       "201|0001|02/01/2026|23:59:00|0:00:30|0800123|||S|1|",
                       "skip"};
    // The call that was not connected has no duration, and it is marked unanswered rather than
    // left unknown.
    QTest::newRow("Mitel, 90 columns: trunk calling, called party, not connected")
        << "mitel-mivoice"
        << QStringList{"201||15/12/2026|10:20:00|0:01:23|01133224455|||S|1|",
                       "202||15/12/2026|10:25:00|0:06:40|4000|||E|1|",
                       "203||15/12/2026|10:30:00||0800123|||S|0|"};
    // The outcomes match the 90-column ones except for the first time, 10:20:30 in place of
    // 10:20:00.
    QTest::newRow("Mitel, extended digits: trunk calling, called party, not connected")
        << "mitel-mivoice-extended"
        << QStringList{"201||15/12/2026|10:20:30|0:01:23|01133224455|||S|1|",
                       "202||15/12/2026|10:25:00|0:06:40|4000|||E|1|",
                       "203||15/12/2026|10:30:00||0800123|||S|0|"};
    QTest::newRow("3CX: outgoing, incoming to its final extension, internal not answered")
        << "3cx"
        << QStringList{"201||15/12/2026|10:20:30|0:01:23|01133224455|0042||S|1|",
                       "202||15/12/2026|10:25:00|0:00:40|1133224455|||E|1|",
                       "203||15/12/2026|10:30:00|0:00:00|204|||I|0|"};
    // The second call ended one second past midnight, so it is dated the 16th. A call without an
    // answer time still has a ring time, 11 seconds here, and a duration of 0:00:00.
    QTest::newRow("Asterisk CSV: 18 and 21 fields, quoted commas, empty answer")
        << "asterisk-csv"
        << QStringList{"201||15/12/2026|10:21:10|0:01:05|01133224455|||S|1|5",
                       "202||16/12/2026|00:00:01|0:00:00|0800123|77||S|0|11",
                       "4000||15/12/2026|11:05:09|0:05:00|1133224455|||E|1|9",
                       "4001||15/12/2026|11:10:20|0:00:00||||E|0|20",
                       "4000||15/12/2026|11:21:03|0:01:00|4001|||I|1|3"};
}

void TestRecordLayout::builtInLayoutsReadSamples()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, expected);
    // A folder that does not exist keeps layout files out of the way, so it is the built-in layout
    // that is tested.
    const RecordLayout read = loadLayout(layout, QStringLiteral("/nonexistent"));
    // Comparing whole lists also fails when the framer splits or joins lines wrongly, not just
    // when a field is misread.
    QCOMPARE(decodeAll(read, readSample(layout + QStringLiteral(".txt"))), expected);
}

void TestRecordLayout::layoutFileDecodes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    // The duration field is characters 21 to 25, "   75"; the blanks are dropped and 75 seconds
    // become 0:01:15. The layout has no [Calls] group, so direction, answered and ring time stay
    // empty.
    QTest::newRow("a record") << QByteArray("2001 15.12.26 09:30    75 0800")
                              << "2001||15/12/2026|09:30:00|0:01:15|0800|||||";
    // Read in this century, 99 would be 2099, far beyond kToday, so it becomes 1999. 3600 seconds
    // also checks the step to a full hour.
    QTest::newRow("two-digit year of the last century")
        << QByteArray("2001 31.12.99 23:59  3600 0800")
        << "2001||31/12/1999|23:59:00|1:00:00|0800|||||";
    // The line matches ignore1=^=+$ and so is passed over, instead of being refused for the date
    // it does not have.
    QTest::newRow("a separator line is skipped")
        << QByteArray("==============================") << "skip";
    // One character too many refuses the record, because in a fixed layout a shifted line would
    // put wrong characters into the fields.
    QTest::newRow("wrong length")
        << QByteArray("2001 15.12.26 09:30    75 08001")
        << "reject: Comprimento 31; um bilhete do leiaute predio tem 30 caracteres";
    // The three control bytes must go before the length is checked and the positions are counted:
    // with them the line has 33 characters instead of 30.
    QTest::newRow("framing bytes before the record")
        << QByteArray("\x10\x02\f2001 15.12.26 09:30    75 0800")
        << "2001||15/12/2026|09:30:00|0:01:15|0800|||||";
    // The message quotes the text of the field as printed, so the faulty record can be found.
    QTest::newRow("bad date") << QByteArray("2001 32.12.26 09:30    75 0800")
                              << "reject: Data inválida no bilhete: \"32.12.26\"";
    // The field is five characters wide, but the message gives "9h30" without the blank that fills
    // it.
    QTest::newRow("bad time") << QByteArray("2001 15.12.26 9h30     75 0800")
                              << "reject: Hora inválida no bilhete: \"9h30\"";
    QTest::newRow("bad duration") << QByteArray("2001 15.12.26 09:30   7x5 0800")
                                  << "reject: Duração inválida no bilhete: \"7x5\"";
}

void TestRecordLayout::layoutFileDecodes()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    // The name predio matters here, since the message about a wrong length quotes it.
    const RecordLayout layout =
        parseLayout(QString::fromUtf8(kFixedLayout), QStringLiteral("predio"), QStringLiteral("x"));
    // The layout ends its records with LF, so the newline is what completes the record for the
    // framer.
    QCOMPARE(decodeAll(layout, line + '\n'), QStringList{expected});
}

void TestRecordLayout::faultyLayoutFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    // Lines are counted from 1, and comments and blank lines count too, so that the number is the
    // one an editor shows.
    const QString prefix = QStringLiteral("Erro no leiaute x.conf, linha ");
    QTest::newRow("unknown key") << QByteArray("[Layout]\nformat=fixed\nlenght=30\n")
                                 << prefix + "3, chave lenght: chave desconhecida em [Layout]";
    QTest::newRow("bad number")
        << kFixedLayout.left(kFixedLayout.indexOf("length")) + "length=trinta\n"
        << prefix + "5, chave length: \"trinta\" não é um comprimento (0 ou mais).";
    // A field from 28 of width 4 ends at 28 + 4 - 1 = 31. It also runs into Numero_Disc at 27 to
    // 30, but the record's length is the fault that is told.
    QTest::newRow("field past the record's length")
        << kFixedLayout + "Cod_Usuario=28,4\n"
        << prefix + "14, chave Cod_Usuario: o campo vai até o caractere 31, além do comprimento "
                    "do registro (30).";
    // ETX is a valid end, so the message quotes only the part of the list that is wrong.
    QTest::newRow("unknown record end")
        << QByteArray("[Layout]\nrecordEnd=ETX,FIM\n")
        << prefix + "2, chave recordEnd: \"FIM\" não é CR, LF, CRLF, ETX, EOT nem um byte em "
                    "hexadecimal (03).";
    // The expected text stops before the details of the expression's fault, which the test leaves
    // open.
    QTest::newRow("bad regular expression")
        << QByteArray("[Layout]\nignore1=^(Data\n")
        << prefix + "2, chave ignore1: expressão regular inválida";
    // A group has no key, so the message carries the line alone.
    QTest::newRow("unknown group")
        << QByteArray("[Campos]\nRamal=1,4\n") << prefix + "1: o grupo [Campos] não existe";
    // A missing field has no line of its own; the line of the [Fields] heading is given instead.
    QTest::newRow("no date") << QByteArray("[Layout]\nformat=fixed\n[Fields]\nHora_Final=1,5\n")
                             << prefix + "3: falta o campo Data_Final em [Fields].";
    QTest::newRow("separator of a fixed layout")
        << QByteArray("[Layout]\nformat=fixed\nseparator=;\n")
        << prefix + "3, chave separator: separator só vale com format=separated.";
    QTest::newRow("bad date format")
        << QByteArray(kFixedLayout).replace("dd.MM.yy", "dia/mes")
        << prefix + "10, chave Data_Final: formato de data \"dia/mes\" inválido";
    QTest::newRow("key given twice") << QByteArray("[Layout]\nformat=fixed\nformat=separated\n")
                                     << prefix + "3, chave format: a chave aparece duas vezes.";
    QTest::newRow("unknown duration format")
        << QByteArray(kFixedLayout).replace("seconds", "minutos")
        << prefix + "12, chave Duracao: formato de duração \"minutos\" desconhecido";
    QTest::newRow("neither group nor key") << QByteArray("[Layout]\nformat fixed\n")
                                           << prefix + "2: a linha não é [grupo] nem chave=valor.";
    // A fixed length above the longest possible line could match no record, so it is refused when
    // the layout is read and not later, record by record.
    QTest::newRow("a length no line reaches")
        << kFixedLayout.left(kFixedLayout.indexOf("length")) + "length=5000\n"
        << prefix + "5, chave length: nenhum registro passa de 4096 caracteres; 5000 não chega.";
    // With length=0 the record's length no longer bounds the field, and the limit of 4096 takes
    // over: 4990 + 20 - 1 = 5009.
    QTest::newRow("a field past the longest line")
        << QByteArray(kFixedLayout)
               .replace("length=30", "length=0")
               .replace("Numero_Disc=27,4", "Numero_Disc=4990,20")
        << prefix + "13, chave Numero_Disc: o campo vai até o caractere 5009; nenhum registro "
                    "passa de 4096.";
    // Characters 3 to 6 share 3 and 4 with Ramal, which has 1 to 4. The later field is the one
    // reported.
    QTest::newRow("two fields over the same characters")
        << kFixedLayout + "Cod_Usuario=3,4\n"
        << prefix + "14, chave Cod_Usuario: o campo ocupa caracteres que o campo Ramal já ocupa.";
    // Only fields that apply together clash. The unchanged layout reads column 4 both as
    // Numero_Disc and as Ramal.incoming and is accepted, because the second replaces the plain
    // Ramal for incoming calls.
    QTest::newRow("two fields in one column")
        << QByteArray(kRulesLayout).replace("Numero_Disc=4", "Numero_Disc=3")
        << prefix + "9, chave Numero_Disc: o campo ocupa a coluna que o campo Ramal já ocupa.";
    QTest::newRow("unknown direction of a field")
        << kRulesLayout + "[Fields]\nRamal.sideways=3\n"
        << prefix + "19, chave Ramal.sideways: \"sideways\" não é outgoing, incoming nem internal.";
    // The form 3-4 subtracts one column from another, as in Toque=6-5, which means nothing for a
    // text such as an extension.
    QTest::newRow("a difference of columns that are no durations")
        << QByteArray(kRulesLayout).replace("Ramal=3", "Ramal=3-4")
        << prefix + "8, chave Ramal: \"3-4\" não é o número de uma coluna.";
    QTest::newRow("a rule without its expression")
        << QByteArray(kRulesLayout).replace("internal=4,^#", "internal=4")
        << prefix + "15, chave internal: falta a expressão regular depois do lugar do campo.";
    // The key is added at the end of the text, where [Calls] is still the open group.
    QTest::newRow("unknown key of [Calls]")
        << kRulesLayout + "transfer=4,^T\n"
        << prefix + "18, chave transfer: chave desconhecida em [Calls]";
    QTest::newRow("unknown date order")
        << QByteArray(kRulesLayout).replace("month-day", "mes-dia")
        << prefix + "4, chave dateOrder: \"mes-dia\" não é day-month nem month-day.";
    QTest::newRow("a pattern layout without its pattern")
        << QByteArray("[Layout]\nformat=pattern\n[Fields]\nData_Final=d\n")
        << prefix + "2, chave format: format=pattern pede a chave pattern em [Layout].";
    QTest::newRow("a text field given a duration's format")
        << QByteArray(kFixedLayout).replace("Numero_Disc=27,4", "Numero_Disc=27,4,text")
        << prefix + "13, chave Numero_Disc: Numero_Disc é um campo de texto e não tem formato";
    // A part after the column is not wrong in itself: Ramal.incoming=4,^ext-(\d+)$ has one, an
    // expression. A date format in that place is what is refused.
    QTest::newRow("a text field given a date's format")
        << QByteArray(kRulesLayout).replace("Ramal=3", "Ramal=3,dd/MM/yy")
        << prefix + "8, chave Ramal: Ramal é um campo de texto e não tem formato";
    // Each test joined by && needs a place and an expression of its own; the second has only the
    // place 5.
    QTest::newRow("a second test of a rule without its expression")
        << QByteArray(kRulesLayout).replace("internal=4,^#", "internal=4,^# && 5")
        << prefix + "15, chave internal: falta a expressão regular depois do lugar do campo.";
    const auto withCallKey = [](const char *key) {
        return QByteArray(kRulesLayout)
            .replace("Numero_Disc.incoming=3\n",
                     "Numero_Disc.incoming=3\n" + QByteArray(key) + '\n');
    };
    // Extension and number may differ by direction, but the call id must be built alike for each
    // record, or the legs of one call would not get the same key.
    QTest::newRow("a call id for one direction")
        << withCallKey("Chave_Chamada.incoming=3")
        << prefix + "14, chave Chave_Chamada.incoming: Chave_Chamada vale para toda direção";
    // The + before the bar has nothing after it to join.
    QTest::newRow("a call id with a place missing")
        << withCallKey("Chave_Chamada=3+|4")
        << prefix + "14, chave Chave_Chamada: falta o lugar de um campo em \"3+|4\"";
    QTest::newRow("a call id given a format")
        << withCallKey("Chave_Chamada=3+4,^x")
        << prefix + "14, chave Chave_Chamada: Chave_Chamada não tem formato: \"^x\" sobra";
    QTest::newRow("a call id in a column that is not one")
        << withCallKey("Chave_Chamada=3+x")
        << prefix + "14, chave Chave_Chamada: \"x\" não é o número de uma coluna";
    // Data_Final=d is found and passes; hora is not, and the message lists the names the pattern
    // does have.
    QTest::newRow("a group the pattern does not name")
        << QByteArray("[Layout]\nformat=pattern\npattern=^(?<d>\\S+) (?<h>\\S+)$\n[Fields]\n"
                      "Data_Final=d,dd/MM/yy\nHora_Final=hora,HH:mm\n")
        << prefix + "6, chave Hora_Final: \"hora\" não é um grupo com nome do pattern (são d, h).";
}

void TestRecordLayout::faultyLayoutFilesAreRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        parseLayout(QString::fromUtf8(text), QStringLiteral("x"), QStringLiteral("x.conf"));
        // Reached only when no Failure was thrown, so a layout that is wrongly accepted fails the
        // row.
        QFAIL("the layout was read");
    } catch (const Failure &error) {
        // Only the start is compared, which lets the rows leave out the end of longer messages.
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
    }
}

void TestRecordLayout::framedRecords()
{
    // Records between STX and ETX, or one a line in a file; what comes before STX is not theirs.
    const RecordLayout layout = parseLayout(
        QStringLiteral("[Layout]\nformat=separated\nrecordStart=STX\nrecordEnd=ETX,LF\n"
                       "[Fields]\nRamal=1\nData_Final=2,dd/MM/yy\nHora_Final=3,HH:mm\n"),
        QStringLiteral("moldura"), QStringLiteral("x.conf"));
    // Several ends are written back in the order in which the layout gave them.
    QCOMPARE(recordEndName(layout.recordEnd), QStringLiteral("ETX,LF"));
    // The literals are split after \x02 because a hex escape takes in all the hex digits that
    // follow, and "201" would become part of it. The two \x16 bytes between ETX and the next STX
    // must vanish, and the third record, with no STX before it and LF after it, must still be
    // read.
    QCOMPARE(decodeAll(layout, "\x02"
                               "201;15/12/26;10:00\x03\x16\x16\x02"
                               "202;15/12/26;10:05\x03"
                               "203;15/12/26;10:10\n"),
             (QStringList{"201||15/12/2026|10:00:00|||||||", "202||15/12/2026|10:05:00|||||||",
                          "203||15/12/2026|10:10:00|||||||"}));
}

void TestRecordLayout::columnsByTheirNames()
{
    // Cisco's times are UTC seconds; calls are kept in the PC's local time.
    const auto restore = zoneSetTo("America/Sao_Paulo");
    // The zone is set because the stored time depends on it: 1765800000 is 12:00 UTC on 15
    // December 2025 and 09:00 in São Paulo, three hours behind.
    const RecordLayout layout = loadLayout(QStringLiteral("cisco-cucm"), QStringLiteral("/none"));
    // Must come before the sample is decoded with the same object. Until a line of titles has been
    // seen the columns cannot be located, so the record is refused with the name that is being
    // looked for.
    QCOMPARE(
        layout
            .decode(QStringLiteral("1,1765800000,60,\"2004\",\"0800\""), RegionalSettings(), kToday)
            .reason,
        QStringLiteral("A linha de títulos ainda não veio; o campo Ramal é a coluna "
                       "callingPartyNumber"));
    // Names, types, records; a start record; then a file of another release, its fields fewer
    // and in another order.
    QCOMPARE(
        decodeAll(layout, readSample(QStringLiteral("cisco-cucm.txt"))),
        (QStringList{"skip", "skip", "2001||15/12/2025|09:00:00|0:01:23|01133224455|0042||S|1|",
                     "2002||15/12/2025|09:01:30|0:00:00|1133224455|||E|0|",
                     "2001||15/12/2025|09:01:30|0:01:35|2003|||I|1|", "skip", "skip",
                     "2004||15/12/2025|09:00:00|0:01:00|0800123|||S|1|"}));
}

void TestRecordLayout::callKeys_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QStringList>("keys"); // "-" for a record that ties no legs

    // Avaya: a transfer's two records, then a record of its own; a Call ID counted again after a
    // restart is another call.
    QTest::newRow("Avaya IP Office: call start and call id")
        << "avaya-ipoffice"
        << QByteArray("2026/12/15 10:32:00,00:00:30,2,1133224455,I,200,200,,0,1000015,1,E201,Ana,"
                      "T9001,Linha 1,12,0,,,,,,,,,,,,,\r\n"
                      "2026/12/15 10:32:00,00:01:10,0,1133224455,I,200,200,,0,1000015,0,E202,Caio,"
                      "T9001,Linha 1,0,0,,,,,,,,,,,,,\r\n"
                      "2026/12/16 08:00:00,00:01:00,3,201,O,0800123,0800123,,0,1000015,0,E201,Ana,"
                      "T9001,Linha 1,0,0,,,,,,,,,,,,,\r\n")
        << QStringList{"2026/12/15 10:32:00 1000015", "2026/12/15 10:32:00 1000015",
                       "2026/12/16 08:00:00 1000015"};
    // The sixteen fields that the five records below share; the ids start at field 17. Without
    // anything added it is a record that has no id.
    const QByteArray asterisk = "\"\",\"201\",\"0800123\",\"c\",\"\",\"SIP/201-1\",\"\",\"Dial\","
                                "\"\",\"2026-12-15 10:00:00\",\"2026-12-15 10:00:05\","
                                "\"2026-12-15 10:01:05\",65,60,\"ANSWERED\",\"DOCUMENTATION\"";
    // Field 20 is preferred (.5 over .7), field 17 serves when field 20 is absent or empty, and
    // with neither the call is kept without a key. A key of 65 characters refuses the record: cut
    // to 64 it could equal the key of another call.
    QTest::newRow("Asterisk: linkedid, else uniqueid, else none")
        << "asterisk-csv"
        << asterisk + ",\"1765800000.7\",\"\",\"\",\"1765800000.5\",\"3\"\n" + asterisk +
               ",\"1765800000.9\",\"\"\n" + asterisk + "\n" + asterisk +
               ",\"1765800001.2\",\"\",\"\",\"\",\"4\"\n" + asterisk + ",\"1\",\"\",\"\",\"" +
               QByteArray(65, '7') + "\",\"5\"\n"
        << QStringList{"1765800000.5", "1765800000.9", "-", "1765800001.2",
                       "reject: A chave da chamada tem 65 caracteres (\"" + QString(65, u'7') +
                           "\"); a coluna guarda 64"};
    // The two id columns are joined by a blank, giving "2 25447" for both legs. The second line of
    // titles lacks those columns, so the record after it has no key; nothing is carried over from
    // the earlier titles.
    QTest::newRow("Cisco CUCM: the global call id, by its columns' names")
        << "cisco-cucm"
        << QByteArray("\"cdrRecordType\",\"globalCallID_callManagerId\",\"globalCallID_callId\","
                      "\"callingPartyNumber\",\"finalCalledPartyNumber\",\"dateTimeDisconnect\","
                      "\"duration\"\r\n"
                      "1,2,25447,\"2001\",\"2002\",1765800000,60\r\n"
                      "1,2,25447,\"2002\",\"2003\",1765800090,90\r\n"
                      "\"cdrRecordType\",\"callingPartyNumber\",\"finalCalledPartyNumber\","
                      "\"dateTimeDisconnect\",\"duration\"\r\n"
                      "1,\"2001\",\"0800123\",1765800000,60\r\n")
        << QStringList{"-", "2 25447", "2 25447", "-", "-"};
}

void TestRecordLayout::callKeys()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, records);
    QFETCH(QStringList, keys);
    const RecordLayout read = loadLayout(layout, QStringLiteral("/nonexistent"));
    QStringList found;
    RecordFramer framer(read.recordEnd);
    framer.feed(records, [&](const QByteArray &line, qsizetype, RecordFramer::LineEnd) {
        // Decoded here and not through decodeAll, whose outcome strings do not include the key.
        const DecodedLine decoded = read.decode(fromWindows1252(line), RegionalSettings(), kToday);
        // Skipped lines, such as titles, and calls without an id both end as "-"; only a refusal
        // gives its reason.
        if (!decoded.call && !decoded.skipped)
            found << QStringLiteral("reject: ") + decoded.reason;
        else
            found << (decoded.call && !decoded.call->chaveChamada.isEmpty()
                          ? decoded.call->chaveChamada
                          : QStringLiteral("-"));
    });
    QCOMPARE(found, keys);
}

void TestRecordLayout::durationFromStartAndEnd()
{
    // Duracao=3-2 subtracts the start in column 2 from the end in column 3. Date, time and
    // duration all draw on column 3 and the layout is accepted, unlike two text fields in one
    // column.
    const RecordLayout layout = parseLayout(
        QStringLiteral("[Layout]\nformat=separated\nrecordEnd=LF\n[Fields]\nRamal=1\n"
                       "Data_Final=3,yyyy-MM-dd HH:mm:ss\nHora_Final=3,yyyy-MM-dd HH:mm:ss\n"
                       "Duracao=3-2,yyyy-MM-dd HH:mm:ss\n"),
        QStringLiteral("inicio-fim"), QStringLiteral("x.conf"));
    // From 23:59:00 to 00:01:05 on the next day is 0:02:05, which comes out right only if the
    // dates take part in the subtraction. An end before its start refuses the record and does not
    // wrap round to 23 hours.
    QCOMPARE(decodeAll(layout, "201;2026-12-14 23:59:00;2026-12-15 00:01:05\n"
                               "202;2026-12-15 10:00:00;2026-12-15 09:00:00\n"),
             (QStringList{"201||15/12/2026|00:01:05|0:02:05||||||",
                          "reject: Duração inválida no bilhete: "
                          "\"2026-12-15 09:00:00-2026-12-15 10:00:00\""}));
}

void TestRecordLayout::datesWithoutYear_data()
{
    // The printed date has month and day only, so the day of receipt decides the year.
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QDate>("received");
    QTest::addColumn<QString>("expected"); // dd/MM/yyyy, or "reject"

    QTest::newRow("this year") << "12/15" << QDate(2026, 12, 15) << "15/12/2026";
    // In 2027 this date would lie 364 days ahead, so it belongs to 2026.
    QTest::newRow("31 December received on 1 January")
        << "12/31" << QDate(2027, 1, 1) << "31/12/2026";
    // One day ahead is still accepted as the coming date, here across the new year.
    QTest::newRow("tomorrow: the exchange's clock ahead")
        << "01/01" << QDate(2026, 12, 31) << "01/01/2027";
    // The other side of that limit: at two days ahead the year goes back to 2025.
    QTest::newRow("two days ahead is last year's")
        << "12/17" << QDate(2026, 12, 15) << "17/12/2025";
    // 2027, 2026 and 2025 have no 29 February, so the search has to go back as far as 2024.
    QTest::newRow("29 February of the last leap year")
        << "02/29" << QDate(2027, 3, 1) << "29/02/2024";
    // No year has this day, so going back must come to an end and refuse the date.
    QTest::newRow("no such day") << "02/30" << QDate(2027, 3, 1) << "reject";
}

void TestRecordLayout::datesWithoutYear()
{
    QFETCH(QString, printed);
    QFETCH(QDate, received);
    QFETCH(QString, expected);
    // No recordEnd is needed, as the line goes straight to decode without a framer.
    const RecordLayout layout = parseLayout(QStringLiteral("[Layout]\nformat=separated\n"
                                                           "[Fields]\nData_Final=1,MM/dd\n"
                                                           "Hora_Final=2,HH:mm\nRamal=3\n"),
                                            QStringLiteral("sem-ano"), QStringLiteral("x.conf"));
    // The row's own date of receipt takes the place of kToday.
    const DecodedLine decoded =
        layout.decode(printed + QStringLiteral(";10:00;201"), RegionalSettings(), received);
    QCOMPARE(decoded.call ? decoded.call->dataFinal.toString(QStringLiteral("dd/MM/yyyy"))
                          : QStringLiteral("reject"),
             expected);
}

void TestRecordLayout::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("stored"); // "-" when it is no duration

    // The format "text" stores the characters untouched, marks included, and works out no time.
    QTest::newRow("text as sent") << "2'30\""
                                  << "text"
                                  << "2'30\"";
    // 3725 = 1 x 3600 + 2 x 60 + 5. Minutes and seconds take two digits in the stored form, hours
    // as many as they need.
    QTest::newRow("seconds") << "3725"
                             << "seconds"
                             << "1:02:05";
    // Zero is a duration and must stay apart from an empty or faulty text, which gives none.
    QTest::newRow("zero seconds") << "0"
                                  << "seconds"
                                  << "0:00:00";
    // 651 tenths are 65.1 seconds; the part of a second is rounded up, which gives 66.
    QTest::newRow("tenths: a started second counts") << "651"
                                                     << "tenths"
                                                     << "0:01:06";
    QTest::newRow("h:mm:ss") << "12:05:09"
                             << "h:mm:ss"
                             << "12:05:09";
    // The first part of a format has no upper bound, so 75 minutes carry over into an hour and 15
    // minutes.
    QTest::newRow("mm:ss past an hour") << "75:03"
                                        << "mm:ss"
                                        << "1:15:03";
    QTest::newRow("Panasonic h:mm'ss") << "00:01'05"
                                       << "h:mm'ss"
                                       << "0:01:05";
    // The format does not mention the closing mark, yet a text that has one is read all the same.
    QTest::newRow("closing second mark") << "00:01'02\""
                                         << "h:mm'ss"
                                         << "0:01:02";
    QTest::newRow("Panasonic ring m'ss") << "1'07"
                                         << "m'ss"
                                         << "0:01:07";
    // A part that follows another stops at 59, so this is refused and not carried over to a
    // minute.
    QTest::newRow("60 seconds") << "0:00:60"
                                << "h:mm:ss"
                                << "-";
    QTest::newRow("60 minutes") << "1:60:00"
                                << "h:mm:ss"
                                << "-";
    // Two parts could be hours and minutes or minutes and seconds, so a missing part is not filled
    // in.
    QTest::newRow("missing part") << "12:05"
                                  << "h:mm:ss"
                                  << "-";
    QTest::newRow("sign") << "-5"
                          << "seconds"
                          << "-";
    QTest::newRow("empty") << ""
                           << "seconds"
                           << "-";
}

void TestRecordLayout::durations()
{
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QString, stored);
    // A refused text gives an empty optional. It is compared as "-", which no row expects as a
    // stored value.
    QCOMPARE(storedDuration(text, format).value_or(QStringLiteral("-")), stored);
}

void TestRecordLayout::layoutsAreFoundByName()
{
    // The folder and the files written into it are removed when the object goes at the end of the
    // test.
    QTemporaryDir folder;
    // A file of the same name as a built-in layout takes its place.
    writeFileIn(folder, QStringLiteral("asterisk-csv.conf"), kFixedLayout);
    // A length of 30 can only come from kFixedLayout, which shows that the file in the folder won
    // over the built-in layout.
    QCOMPARE(loadLayout(QStringLiteral("asterisk-csv"), folder.path()).length, 30);
    // The folder has no file of this name, so the search goes on to the built-in layouts.
    QCOMPARE(loadLayout(QStringLiteral("avaya-ipoffice"), folder.path()).separator, u',');
    QCOMPARE(loadLayout(QStringLiteral("padrao"), folder.path()).format,
             RecordLayout::Format::Classic);
    // A name is the whole name: one with a line break after it is no name.
    writeFileIn(folder, QStringLiteral("quebra\n.conf"), kFixedLayout);
    // The file does exist, so the refusal must come from the name itself. An expression ending in
    // $ would let this name pass, since $ also matches before a final line break.
    QVERIFY_THROWS_EXCEPTION(Failure, loadLayout(QStringLiteral("quebra\n"), folder.path()));
    // A path is taken as it is, whatever its extension, and the layout is named after the file
    // without it.
    const QString path = writeFileIn(folder, QStringLiteral("outro.ini"), kFixedLayout);
    QCOMPARE(loadLayout(path, QString()).name, QStringLiteral("outro"));
    // A folder where a layout file should be is told in Portuguese.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("pasta.conf")));
    try {
        loadLayout(folder.filePath(QStringLiteral("pasta.conf")), QString());
        QFAIL("a folder was read as a layout");
    } catch (const Failure &error) {
        QVERIFY2(error.message().endsWith(QStringLiteral(": é uma pasta.")),
                 qPrintable(error.message()));
    }
    // A sample of records given in place of a layout is refused before it is read whole.
    const QString sample =
        writeFileIn(folder, QStringLiteral("amostra.txt"), QByteArray(2 * 1024 * 1024, 'x'));
    // 2 x 1024 x 1024 = 2097152, the size in the message. The path is left out of the comparison
    // because the temporary folder differs at each run.
    try {
        loadLayout(sample, QString());
        QFAIL("a sample was read as a layout");
    } catch (const Failure &error) {
        QVERIFY2(error.message().endsWith(QStringLiteral(" tem 2097152 bytes: não é um leiaute (um "
                                                         "leiaute tem poucos kB).")),
                 qPrintable(error.message()));
    }
    try {
        // Two built-in names begin with "siemens", but a beginning is not enough to choose one;
        // the message lists the names that may be given.
        loadLayout(QStringLiteral("siemens"), folder.path());
        QFAIL("an unknown layout was read");
    } catch (const Failure &error) {
        // The classic layout first, then the compiled-in files by name.
        QVERIFY2(error.message().contains(QStringLiteral("padrao, 3cx, alcatel-4200, "
                                                         "alcatel-omnipcx-office, asterisk-csv")),
                 qPrintable(error.message()));
    }
}

// The tests need no windows, so the main function made here sets up no GUI and runs on a machine
// without a display. The class with Q_OBJECT is declared in a .cpp file, which is why the
// generated .moc has to be included after it.
QTEST_GUILESS_MAIN(TestRecordLayout)
#include "tst_recordlayout.moc"
