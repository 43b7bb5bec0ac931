#include "capture/lineassembler.h"
#include "common/failure.h"
#include "filefixture.h"
#include "record/layoutfile.h"
#include "record/windows1252.h"

#include <QTest>

// Record layouts: the built-in ones read their makers' sample records, layout files are read or
// refused with the line and key at fault, and fields become the calls table's columns.
class TestRecordLayout : public QObject
{
    Q_OBJECT
private slots:
    void builtInLayoutsReadSamples_data();
    void builtInLayoutsReadSamples();
    void layoutFileDecodes_data();
    void layoutFileDecodes();
    void faultyLayoutFilesAreRefused_data();
    void faultyLayoutFilesAreRefused();
    void durations_data();
    void durations();
    void layoutsAreFoundByName();
};

namespace {

const QDate kToday(2026, 12, 15);

// "skip", "reject: REASON" or the columns joined by '|', dates dd/MM/yyyy.
QString outcome(const DecodedLine &decoded)
{
    if (decoded.skipped)
        return QStringLiteral("skip");
    if (!decoded.call)
        return QStringLiteral("reject: ") + decoded.reason;
    const CallRow &call = *decoded.call;
    return QStringList{call.ramal,
                       call.tronco,
                       call.dataFinal.toString(QStringLiteral("dd/MM/yyyy")),
                       call.horaFinal.toString(QStringLiteral("HH:mm:ss")),
                       call.duracao,
                       call.numeroDisc,
                       call.codUsuario,
                       call.tipoChamada}
        .join(u'|');
}

QStringList decodeAll(const RecordLayout &layout, const QByteArray &bytes)
{
    QStringList outcomes;
    LineAssembler assembler(layout.recordEnd);
    assembler.feed(bytes, [&](const QByteArray &line, qsizetype, LineAssembler::LineEnd) {
        outcomes << outcome(layout.decode(fromWindows1252(line), RegionalSettings(), kToday));
    });
    return outcomes;
}

QByteArray readSample(const QString &name)
{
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

} // namespace

void TestRecordLayout::builtInLayoutsReadSamples_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("Panasonic SMDR: headers skipped, an incoming name too long for the column")
        << "panasonic-smdr"
        << QStringList{"skip",
                       "skip",
                       "1200|01|01/12/2026|10:03:00|0:01:05|01133224455|0042|",
                       "reject: O campo Numero_Disc tem 22 caracteres (\"<I>ABC "
                       "COMPANY12345678\"); a coluna guarda 20",
                       "1202|03|01/12/2026|23:59:00|1:02:03|0213334444|0007|",
                       "skip"};
    QTest::newRow("Avaya IP Office SMDR: header skipped, a cut record rejected")
        << "avaya-ipoffice"
        << QStringList{"skip", "201|T9001|15/12/2026|10:20:30|0:01:23|901133224455|42|O",
                       "reject: A linha tem 5 colunas; o campo Tronco está na coluna 14"};
    QTest::newRow("Asterisk CSV: quoted columns with commas and quotes inside")
        << "asterisk-csv"
        << QStringList{"201||15/12/2026|10:21:10|0:01:05|01133224455||",
                       "202||16/12/2026|00:00:01|0:00:00|0800123|77|"};
}

void TestRecordLayout::builtInLayoutsReadSamples()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, expected);
    const RecordLayout read = loadLayout(layout, QStringLiteral("/nonexistent"));
    QCOMPARE(decodeAll(read, readSample(layout + QStringLiteral(".txt"))), expected);
}

void TestRecordLayout::layoutFileDecodes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("a record") << QByteArray("2001 15.12.26 09:30    75 0800")
                              << "2001||15/12/2026|09:30:00|0:01:15|0800||";
    QTest::newRow("two-digit year of the last century")
        << QByteArray("2001 31.12.99 23:59  3600 0800")
        << "2001||31/12/1999|23:59:00|1:00:00|0800||";
    QTest::newRow("a separator line is skipped")
        << QByteArray("==============================") << "skip";
    QTest::newRow("wrong length")
        << QByteArray("2001 15.12.26 09:30    75 08001")
        << "reject: Comprimento 31; um bilhete do leiaute predio tem 30 caracteres";
    QTest::newRow("bad date") << QByteArray("2001 32.12.26 09:30    75 0800")
                              << "reject: Data inválida no bilhete: \"32.12.26\"";
    QTest::newRow("bad time") << QByteArray("2001 15.12.26 9h30     75 0800")
                              << "reject: Hora inválida no bilhete: \"9h30\"";
    QTest::newRow("bad duration") << QByteArray("2001 15.12.26 09:30   7x5 0800")
                                  << "reject: Duração inválida no bilhete: \"7x5\"";
}

void TestRecordLayout::layoutFileDecodes()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    const RecordLayout layout =
        parseLayout(QString::fromUtf8(kFixedLayout), QStringLiteral("predio"), QStringLiteral("x"));
    QCOMPARE(decodeAll(layout, line + '\n'), QStringList{expected});
}

void TestRecordLayout::faultyLayoutFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    const QString prefix = QStringLiteral("Erro no leiaute x.conf, linha ");
    QTest::newRow("unknown key") << QByteArray("[Layout]\nformat=fixed\nlenght=30\n")
                                 << prefix + "3, chave lenght: chave desconhecida em [Layout]";
    QTest::newRow("bad number")
        << kFixedLayout.left(kFixedLayout.indexOf("length")) + "length=trinta\n"
        << prefix + "5, chave length: \"trinta\" não é um comprimento (0 ou mais).";
    QTest::newRow("field past the record's length")
        << kFixedLayout + "Cod_Usuario=28,4\n"
        << prefix + "14, chave Cod_Usuario: o campo vai até o caractere 31, além do comprimento "
                    "do registro (30).";
    QTest::newRow("bad regular expression")
        << QByteArray("[Layout]\nignore1=^(Data\n")
        << prefix + "2, chave ignore1: expressão regular inválida";
    QTest::newRow("unknown group")
        << QByteArray("[Campos]\nRamal=1,4\n") << prefix + "1: o grupo [Campos] não existe";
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
}

void TestRecordLayout::faultyLayoutFilesAreRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        parseLayout(QString::fromUtf8(text), QStringLiteral("x"), QStringLiteral("x.conf"));
        QFAIL("the layout was read");
    } catch (const Failure &error) {
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
    }
}

void TestRecordLayout::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("stored"); // "-" when it is no duration

    QTest::newRow("text as sent") << "2'30\""
                                  << "text"
                                  << "2'30\"";
    QTest::newRow("seconds") << "3725"
                             << "seconds"
                             << "1:02:05";
    QTest::newRow("zero seconds") << "0"
                                  << "seconds"
                                  << "0:00:00";
    QTest::newRow("tenths: a started second counts") << "651"
                                                     << "tenths"
                                                     << "0:01:06";
    QTest::newRow("h:mm:ss") << "12:05:09"
                             << "h:mm:ss"
                             << "12:05:09";
    QTest::newRow("mm:ss past an hour") << "75:03"
                                        << "mm:ss"
                                        << "1:15:03";
    QTest::newRow("Panasonic h:mm'ss") << "00:01'05"
                                       << "h:mm'ss"
                                       << "0:01:05";
    QTest::newRow("60 seconds") << "0:00:60"
                                << "h:mm:ss"
                                << "-";
    QTest::newRow("60 minutes") << "1:60:00"
                                << "h:mm:ss"
                                << "-";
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
    QCOMPARE(storedDuration(text, format).value_or(QStringLiteral("-")), stored);
}

void TestRecordLayout::layoutsAreFoundByName()
{
    QTemporaryDir folder;
    // A file of the same name as a built-in layout takes its place.
    writeFileIn(folder, QStringLiteral("asterisk-csv.conf"), kFixedLayout);
    QCOMPARE(loadLayout(QStringLiteral("asterisk-csv"), folder.path()).length, 30);
    QCOMPARE(loadLayout(QStringLiteral("avaya-ipoffice"), folder.path()).separator, u',');
    QCOMPARE(loadLayout(QStringLiteral("padrao"), folder.path()).format,
             RecordLayout::Format::Classic);
    const QString path = writeFileIn(folder, QStringLiteral("outro.ini"), kFixedLayout);
    QCOMPARE(loadLayout(path, QString()).name, QStringLiteral("outro"));
    try {
        loadLayout(QStringLiteral("siemens"), folder.path());
        QFAIL("an unknown layout was read");
    } catch (const Failure &error) {
        // The classic layout first, then the compiled-in files by name.
        QVERIFY(error.message().contains(QStringLiteral("padrao, asterisk-csv, avaya-ipoffice, "
                                                        "panasonic-smdr")));
    }
}

QTEST_GUILESS_MAIN(TestRecordLayout)
#include "tst_recordlayout.moc"
