/*
 * Checks how decodeCallRecord() cuts a 65-character line into a CallRow, what it reports for a
 * line it refuses, and how fromWindows1252() turns received bytes into text. Most lines are
 * typicalLine() with a few characters changed, so a failing row points at one rule. Accepted lines
 * are compared as a whole CallRow, refused ones by their exact notice, and generated records pass
 * through conversion and cutting together. Comments and lineWith() count characters from 1 while
 * QString counts from 0: character 39 is line[38].
 */
#include "record/tbilhete.h"
#include "record/windows1252.h"
#include "recordgenerator.h"

#include <QTest>

// Cutting and converting one call record line.
class TestCallRecord : public QObject
{
    Q_OBJECT
private slots:
    void fields_data();
    void fields();
    void rejected_data();
    void rejected();
    void generatedRecordsDecode();
    void windows1252();
};

namespace {

// Handed to the decoder and the generator, so that no result depends on the day the tests run.
const QDate kToday(2026, 12, 15);

// A 65-character line of blanks with texts written at 1-based character positions.
QString lineWith(std::initializer_list<std::pair<int, QString>> texts, int length = 65)
{
    // Each text replaces as many blanks as it has characters, which keeps the length. A text
    // running past the end would make the line longer.
    QString line(length, u' ');
    for (const auto &[position, text] : texts)
        line.replace(position - 1, text.size(), text);
    return line;
}

// The variants below rely on these places: the date starts at character 13, hence replace(12,
// ...), and the call type is the very last character.
QString typicalLine()
{
    return lineWith({{1, QStringLiteral("2001")},
                     {8, QStringLiteral("0012")},
                     {13, QStringLiteral("15/12/26")},
                     {23, QStringLiteral("14:35:20")},
                     {32, QStringLiteral("0:02:15")},
                     {40, QStringLiteral("01133334444")},
                     {60, QStringLiteral("0123")},
                     {65, QStringLiteral("S")}});
}

} // namespace

void TestCallRecord::fields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<CallRow>("expected");

    const CallRow typical{.cod = 0,
                          .ramal = QStringLiteral("2001"),
                          .tronco = QStringLiteral("0012"),
                          .dataFinal = QDate(2026, 12, 15),
                          .horaFinal = QTime(14, 35, 20),
                          .duracao = QStringLiteral("0:02:15"),
                          .numeroDisc = QStringLiteral("01133334444"),
                          .codUsuario = QStringLiteral("0123"),
                          .tipoChamada = QStringLiteral("S"),
                          .direcao = {},
                          .atendida = {},
                          .toque = {},
                          .secreta = {},
                          .chaveChamada = {},
                          .perna = {}};
    QTest::newRow("typical record") << typicalLine() << typical;

    // Characters 7, 22 and 39 each belong to two fields.
    QString shared = typicalLine();
    // Character 7 ends ramal and also begins tronco, so the digit 7 appears in both. In the same
    // way the 9 at character 39 ends 0:02:15 and begins 01133334444. The duration stays text, so
    // 0:02:159 is accepted.
    shared.replace(0, 11, QStringLiteral("1234567ABCD"));
    shared[38] = u'9';
    CallRow sharedRow = typical;
    sharedRow.ramal = QStringLiteral("1234567");
    sharedRow.tronco = QStringLiteral("7ABCD");
    sharedRow.duracao = QStringLiteral("0:02:159");
    sharedRow.numeroDisc = QStringLiteral("901133334444");
    QTest::newRow("shared characters 7 and 39") << shared << sharedRow;

    // Codes below 33 are trimmed from both ends of the six trimmed fields.
    QString controls = typicalLine();
    // These places lie beside the texts, not inside them. Index 38 is the shared character 39, so
    // 0x1F has to go from the end of the duration and from the start of the number.
    controls[4] = u'\t';
    controls[5] = QChar(u'\0');
    controls[39 - 1] = QChar(0x1F);
    controls[57] = u'\n';
    QTest::newRow("control characters trimmed") << controls << typical;

    // The call type is taken as cut: a blank stays a blank.
    QString blankType = typicalLine();
    blankType[64] = u' ';
    CallRow blankTypeRow = typical;
    blankTypeRow.tipoChamada = QStringLiteral(" ");
    QTest::newRow("blank call type kept") << blankType << blankTypeRow;

    // Only date and time are filled in: a line is accepted without the other fields, which become
    // empty strings, except the call type, which stays a blank.
    QString emptyFields =
        lineWith({{13, QStringLiteral("15/12/26")}, {23, QStringLiteral("14:35:20")}});
    CallRow emptyRow{.cod = 0,
                     .ramal = {},
                     .tronco = {},
                     .dataFinal = QDate(2026, 12, 15),
                     .horaFinal = QTime(14, 35, 20),
                     .duracao = {},
                     .numeroDisc = {},
                     .codUsuario = {},
                     .tipoChamada = QStringLiteral(" "),
                     .direcao = {},
                     .atendida = {},
                     .toque = {},
                     .secreta = {},
                     .chaveChamada = {},
                     .perna = {}};
    QTest::newRow("blank fields become empty") << emptyFields << emptyRow;

    // Inner blanks stay.
    QString inner = typicalLine();
    inner.replace(39, 13, QStringLiteral("011 3333-4444"));
    CallRow innerRow = typical;
    innerRow.numeroDisc = QStringLiteral("011 3333-4444");
    QTest::newRow("inner blanks kept") << inner << innerRow;

    // The date may fill characters 13 to 21 and still leave the time alone.
    QString longDate = typicalLine();
    // Nine characters, 13 to 21. The three-digit year 026 is taken as the year 26, while the
    // two-digit 26 of the typical line becomes 2026.
    longDate.replace(12, 9, QStringLiteral("15/12/026"));
    CallRow longDateRow = typical;
    longDateRow.dataFinal = QDate(26, 12, 15);
    QTest::newRow("date up to character 21") << longDate << longDateRow;
}

void TestCallRecord::fields()
{
    QFETCH(QString, line);
    QFETCH(CallRow, expected);
    // Guards the test data: an edit that changed the length would otherwise show up as a refused
    // line.
    QCOMPARE(line.size(), 65);
    const DecodedLine decoded = decodeCallRecord(line, RegionalSettings(), kToday);
    QVERIFY2(decoded.call.has_value(), qPrintable(decoded.reason));
    QCOMPARE(*decoded.call, expected);
}

// For a wrong length the notice is just the number of characters found; for a bad date or time it
// quotes the text as cut.
void TestCallRecord::rejected_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("notice");

    QTest::newRow("64 characters") << typicalLine().left(64) << "64";
    QTest::newRow("66 characters") << typicalLine() + u' ' << "66";
    QTest::newRow("empty line") << QString() << "0";
    QTest::newRow("LF left from CR LF") << u'\n' + typicalLine() << "66";

    QString badDate = typicalLine();
    badDate.replace(12, 8, QStringLiteral("32/13/26"));
    QTest::newRow("bad date") << badDate << "Data inválida no bilhete: \"32/13/26\"";

    // A date written to character 22 runs into the time, which then does not convert.
    QString dateInTime = typicalLine();
    // Ten characters reach character 22, where the time field begins. The date itself still
    // converts, and the last 6 of 2026 ends up in front of 14:35:20.
    dateInTime.replace(12, 10, QStringLiteral("15/12/2026"));
    QTest::newRow("date reaching the time")
        << dateInTime << "Hora inválida no bilhete: \"614:35:20\"";

    // Index 25 is the 3 of 14:35:20. The expected text is put together from pieces because \0
    // followed by 5 inside a literal would read as a single octal escape. The leading blank is
    // character 22, quoted untrimmed.
    QString nulInTime = typicalLine();
    nulInTime[25] = QChar(u'\0');
    QTest::newRow("NUL in the time") << nulInTime
                                     << QStringLiteral("Hora inválida no bilhete: \" 14:") +
                                            QChar(u'\0') + QStringLiteral("5:20\"");
}

void TestCallRecord::rejected()
{
    QFETCH(QString, line);
    QFETCH(QString, notice);
    const DecodedLine decoded = decodeCallRecord(line, RegionalSettings(), kToday);
    QVERIFY(!decoded.call.has_value());
    QCOMPARE(decoded.notice, notice);
    QVERIFY(!decoded.reason.isEmpty());
}

void TestCallRecord::generatedRecordsDecode()
{
    RecordGenerator generator(7, kToday);
    for (int i = 0; i < 500; ++i) {
        const QByteArray record = generator.record();
        const DecodedLine decoded =
            decodeCallRecord(fromWindows1252(record), RegionalSettings(), kToday);
        QVERIFY2(decoded.call.has_value(), record.constData());
        QCOMPARE(decoded.call->dataFinal, kToday);
        // Compares with the first six characters only, since the seventh is shared with tronco.
        QCOMPARE(decoded.call->ramal, QString::fromLatin1(record.left(6).trimmed()));
    }
}

void TestCallRecord::windows1252()
{
    // The a is written as \x61 because a plain a after \xe7 would be read as part of that escape.
    QCOMPARE(fromWindows1252("Dura\xe7\x61o"), QStringLiteral("Duraçao"));
    QCOMPARE(fromWindows1252("\x80\x9f\xff"), QStringLiteral("€Ÿÿ"));
    // Windows-1252 gives these two bytes no character, so they keep their own value as the code
    // point and no byte is lost.
    QCOMPARE(fromWindows1252("\x81\x8d"), QString(QChar(0x81)) + QChar(0x8D));
    // Longer text is looked at eight bytes at a time: a high byte inside a whole block, and after.
    QCOMPARE(fromWindows1252("2001 custo \x80 12,00 total \x80"),
             QStringLiteral("2001 custo € 12,00 total €"));
    // The high byte is at offset 11, in the second block of eight, and the two bytes left after
    // the blocks are plain ASCII.
    QCOMPARE(fromWindows1252("2001 custo \xe9 12,00"), QStringLiteral("2001 custo é 12,00"));
    // The length is given because a QByteArray made from the literal alone would end at the NUL.
    QCOMPARE(fromWindows1252(QByteArray("a\0b", 3)),
             QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b"));
}

QTEST_GUILESS_MAIN(TestCallRecord)
#include "tst_callrecord.moc"
