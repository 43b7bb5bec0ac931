/*
 * Feeds raw bytes to readSpreadsheet and rows to writeSpreadsheet and compares the results. The
 * reader must tell the encoding from the bytes, report for each row the line it starts on, and
 * throw a Failure naming the line when the text can't be read. The round trips send the writer's
 * output back through the reader, so quoting, encoding and the apostrophe put before formulas have
 * to be undone exactly.
 */
#include "files/spreadsheet.h"

#include "common/failure.h"

#include <QTest>

// Spreadsheet text as offices save it: encodings, quotes, line ends; and back.
class TestSpreadsheet : public QObject
{
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void openQuoteNamesItsLine();
    void mixedEncodingsAreRefused();
    void writesWhatItReads_data();
    void writesWhatItReads();
    void formulasAreWrittenAsText_data();
    void formulasAreWrittenAsText();
};

using Rows = QList<QStringList>;

void TestSpreadsheet::reads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<int>>("lines");
    // The BOM must not end up in "Usuario", and 0042 keeps its zeros because fields stay text.
    QTest::newRow("UTF-8 with BOM, CR LF")
        << QByteArray("\xEF\xBB\xBFUsuario;Nome;Setor\r\n0042;Jo\xC3\xA3o;Compras\r\n")
        << Rows{{"Usuario", "Nome", "Setor"}, {"0042", "João", "Compras"}} << QList<int>{1, 2};
    QTest::newRow("Windows-1252, LF, blank lines skipped")
        << QByteArray("Usuario;Nome;Setor\n\n0042;Jo\xE3o;Gest\xE3o\n\n")
        << Rows{{"Usuario", "Nome", "Setor"}, {"0042", "João", "Gestão"}} << QList<int>{1, 3};
    QTest::newRow("quotes as spreadsheets write them")
        << QByteArray("a;\"b;c\";\"d \"\"e\"\"\"\n\"f\ng\";h;\n")
        << Rows{{"a", "b;c", "d \"e\""}, {"f\ng", "h", ""}} << QList<int>{1, 2};
    QTest::newRow("a quote inside a field is text")
        << QByteArray("0042;Ana \"Nina\" S\xC3\xA1;Vendas\n")
        << Rows{{"0042", "Ana \"Nina\" Sá", "Vendas"}} << QList<int>{1};
    QTest::newRow("no line end at the end")
        << QByteArray("1;2;3") << Rows{{"1", "2", "3"}} << QList<int>{1};
    QTest::newRow("empty fields") << QByteArray(";;\n") << Rows{{"", "", ""}} << QList<int>{1};
}

void TestSpreadsheet::reads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, rows);
    QFETCH(QList<int>, lines);
    const QList<SpreadsheetRow> read = readSpreadsheet(bytes);
    Rows fields;
    QList<int> starts;
    for (const SpreadsheetRow &row : read) {
        fields << row.fields;
        starts << row.line;
    }
    QCOMPARE(fields, rows);
    QCOMPARE(starts, lines);
}

void TestSpreadsheet::openQuoteNamesItsLine()
{
    try {
        readSpreadsheet("Usuario;Nome;Setor\n1;\"Ana;Compras\n2;Rui;TI\n");
        QFAIL("an open quote was read");
    } catch (const Failure &error) {
        QVERIFY2(error.message().startsWith("linha 2:"), qPrintable(error.message()));
    }
}

void TestSpreadsheet::mixedEncodingsAreRefused()
{
    // João in UTF-8, then Conceição in Windows-1252.
    try {
        readSpreadsheet("Usuario;Nome;Setor\n1;Jo\xC3\xA3o;TI\n2;Rui;TI\n3;Concei\xE7\xE3o;TI\n");
        QFAIL("a file of two encodings was read");
    } catch (const Failure &error) {
        QVERIFY2(error.message().startsWith("linha 4: está em Windows-1252"),
                 qPrintable(error.message()));
    }
    // One encoding throughout reads, whichever it is.
    QCOMPARE(readSpreadsheet("1;Concei\xE7\xE3o\n2;Jos\xE9\n").last().fields.last(),
             QStringLiteral("José"));
}

void TestSpreadsheet::writesWhatItReads_data()
{
    QTest::addColumn<int>("encoding");
    QTest::newRow("UTF-8 with BOM") << int(SpreadsheetEncoding::Utf8WithBom);
    QTest::newRow("Windows-1252") << int(SpreadsheetEncoding::Windows1252);
}

void TestSpreadsheet::writesWhatItReads()
{
    QFETCH(int, encoding);
    // The separator and the quotes force quoting, and the accented letters exist in both
    // encodings, so nothing is lost either way.
    const Rows rows{{"Ramal", "Nome", "Setor"}, {"2001", "Recepção; térreo", "Diretoria \"A\""}};
    const QByteArray bytes = writeSpreadsheet(rows, SpreadsheetEncoding(encoding));
    QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), encoding == int(SpreadsheetEncoding::Utf8WithBom));
    Rows back;
    for (const SpreadsheetRow &row : readSpreadsheet(bytes))
        back << row.fields;
    QCOMPARE(back, rows);
}

void TestSpreadsheet::formulasAreWrittenAsText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written"); // the line written, without its CR LF

    QTest::newRow("a command") << "=cmd|' /C calc'!A0"
                               << "'=cmd|' /C calc'!A0";
    QTest::newRow("a sum") << "+SUM(1)"
                           << "'+SUM(1)";
    QTest::newRow("a function") << "@HYPERLINK(1)"
                                << "'@HYPERLINK(1)";
    QTest::newRow("minus a cell") << "-A1+B1"
                                  << "'-A1+B1";
    QTest::newRow("a tab first") << "\tx"
                                 << "'\tx";
    // A CR also needs quoting, and the apostrophe goes inside the quotes, as part of the field.
    QTest::newRow("a CR first") << "\r=1"
                                << "\"'\r=1\"";
    QTest::newRow("an international number") << "+5511999998888"
                                             << "+5511999998888";
    QTest::newRow("a negative amount") << "-10,50"
                                       << "-10,50";
    // Nothing is added, and reading must give the apostrophe back, so the reader can't simply drop
    // a leading one.
    QTest::newRow("a quote already first") << "'ok"
                                           << "'ok";
}

void TestSpreadsheet::formulasAreWrittenAsText()
{
    QFETCH(QString, field);
    QFETCH(QString, written);
    QCOMPARE(spreadsheetLine({field}), written + QStringLiteral("\r\n"));
    // Read back, the field is what it was.
    const QList<SpreadsheetRow> back = readSpreadsheet(writeSpreadsheet({{field, "x"}}));
    // One row even for "\r=1": a CR inside quotes doesn't end it.
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().fields.first(), field);
}

QTEST_GUILESS_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
