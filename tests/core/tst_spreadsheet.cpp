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
    void writesWhatItReads_data();
    void writesWhatItReads();
};

using Rows = QList<QStringList>;

void TestSpreadsheet::reads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<int>>("lines");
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

void TestSpreadsheet::writesWhatItReads_data()
{
    QTest::addColumn<int>("encoding");
    QTest::newRow("UTF-8 with BOM") << int(SpreadsheetEncoding::Utf8WithBom);
    QTest::newRow("Windows-1252") << int(SpreadsheetEncoding::Windows1252);
}

void TestSpreadsheet::writesWhatItReads()
{
    QFETCH(int, encoding);
    const Rows rows{{"Ramal", "Nome", "Setor"}, {"2001", "Recepção; térreo", "Diretoria \"A\""}};
    const QByteArray bytes = writeSpreadsheet(rows, SpreadsheetEncoding(encoding));
    QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), encoding == int(SpreadsheetEncoding::Utf8WithBom));
    Rows back;
    for (const SpreadsheetRow &row : readSpreadsheet(bytes))
        back << row.fields;
    QCOMPARE(back, rows);
}

QTEST_GUILESS_MAIN(TestSpreadsheet)
#include "tst_spreadsheet.moc"
