/*
 * Stores sample calls, runs the report command and reads the words of the PDF back with their
 * places in millimetres, to check texts, positions, page breaks and sums. ReportRig keeps the
 * database, the settings file and the PDF in one temporary folder; a test adds calls, runs the
 * command and looks at the pages. Most runs go through runReportCommand inside the test process.
 * The test of unwritable output starts the built program instead, because it needs the real exit
 * code and error output.
 */
#include "commands.h"
#include "pdfwords.h"
#include "samplecall.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "store/tarifftable.h"
#include "storefixture.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// The calls-by-code report read back from its PDF: what it says, where, and on how many pages.
class TestReport : public QObject
{
    Q_OBJECT
private slots:
    void pageCount_data();
    void pageCount();
    void layoutOfFirstPage();
    void laterPagesAndFooters();
    void selection();
    void dialledNumberWhole_data();
    void dialledNumberWhole();
    void otherReports_data();
    void otherReports();
    void userAddedInTheProgramShowsInTheReport();
    void costReports_data();
    void costReports();
    void commandErrors_data();
    void commandErrors();
    void unwritableOutput_data();
    void unwritableOutput();
};

namespace {

// The code of the user that ReportRig inserts, so calls stored under it have a name and a
// department to print.
const QString kSenha = QStringLiteral("0042");
const QDate kFirstDay(2026, 12, 1);
const QDate kLastDay(2026, 12, 31);

// The program's --report-pdf, from its arguments to its exit status.
int runReportCommand(const QStringList &arguments)
{
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    // A command line that does not parse gives 2 without running the report; otherwise the status
    // is the report's own.
    return parsed.error.isEmpty() ? runReportPdf(parsed.commandLine) : 2;
}

// A store with users rows and calls, and a settings file pointing at it.
struct ReportRig
{
    // Declared first because the paths and the store's configuration are made from it, and so
    // destroyed last, after the store that has its database there.
    QTemporaryDir folder;
    QString config = folder.filePath(QStringLiteral("bilhetador.conf"));
    QString pdf = folder.filePath(QStringLiteral("relatorio.pdf"));
    StoreConfig storeConfig;
    std::unique_ptr<CallStore> store;

    ReportRig() : storeConfig(testStoreConfig(folder))
    {
        store = std::make_unique<CallStore>(storeConfig, uniqueName("report"));
        store->open();
        QSqlQuery users(store->database());
        users.exec(QStringLiteral("INSERT INTO Usuarios VALUES ('0042', 'Maria', 'Compras')"));
        // The file is closed when this local object goes out of scope, so the settings are on disk
        // before a test runs the command. The date format is set because the tests look for dates
        // such as 15/12/2026.
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(settingsFor(storeConfig) + "[Regional]\nshortDateFormat=dd/MM/yyyy\n");
    }

    void addCalls(int count, const QString &senha = kSenha, QDate day = QDate(2026, 12, 15),
                  const QString &number = QStringLiteral("0800123"))
    {
        std::vector<CaptureOutcome> calls;
        for (int i = 0; i < count; ++i) {
            // Call i gets extension 2000 + i and a time i seconds after 8:00, so a row can be told
            // by its extension: 2035 is the 36th call. A second addCalls starts again at 2000.
            CallRow call = sampleCall(QString::number(2000 + i), QTime(8, 0).addSecs(i));
            call.codUsuario = senha;
            call.dataFinal = day;
            call.numeroDisc = number;
            calls.emplace_back(call);
        }
        CapturedCalls(*store).storeCaptured(calls, {}, QStringLiteral("pc1"));
    }

    // Builds the report by code; the defaults cover the whole of December 2026 and the rig's user.
    int run(QStringList extra = {}, QDate inicio = kFirstDay, QDate fim = kLastDay,
            const QString &senha = kSenha)
    {
        QStringList arguments = {QStringLiteral("bilhetador"),
                                 QStringLiteral("--report-pdf"),
                                 pdf,
                                 QStringLiteral("--senha"),
                                 senha,
                                 QStringLiteral("--inicio"),
                                 inicio.toString(Qt::ISODate),
                                 QStringLiteral("--fim"),
                                 fim.toString(Qt::ISODate),
                                 QStringLiteral("--config"),
                                 config};
        return runReportCommand(arguments + extra);
    }

    // A failed command gives an empty list, so a caller sees no pages instead of reading a file
    // that may not be there.
    QList<PdfPage> pages()
    {
        if (run() != 0)
            return {};
        return readPdfWords(pdf);
    }
};

int countWords(const PdfPage &page, const QString &text)
{
    // Compares whole words: looking for "111" does not count a longer number that contains it.
    return int(std::count_if(page.begin(), page.end(),
                             [&](const PdfWord &word) { return word.text == text; }));
}

// The most a measured position may differ from the expected one, either way.
constexpr double kTolerance = 0.5; // millimetres

} // namespace

void TestReport::pageCount_data()
{
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("rowsOnLastPage");
    // A report with no calls still has one page, with its heading and footer.
    QTest::newRow("none") << 0 << 1 << 0;
    QTest::newRow("35 fill the first page") << 35 << 1 << 35;
    QTest::newRow("36 spill one row") << 36 << 2 << 1;
    // The first page takes 35 rows and a later one 43, having no heading: 35 + 43 = 78. One call
    // more, 79, leaves a single row for page three.
    QTest::newRow("78 fill two pages") << 78 << 2 << 43;
    QTest::newRow("79 need a third") << 79 << 3 << 1;
}

void TestReport::pageCount()
{
    QFETCH(int, calls);
    QFETCH(int, pages);
    QFETCH(int, rowsOnLastPage);
    ReportRig rig;
    rig.addCalls(calls);
    const QList<PdfPage> read = rig.pages();
    QCOMPARE(read.size(), pages);
    // The dialled number is printed once for each call, so counting it counts the rows.
    QCOMPARE(countWords(read.last(), QStringLiteral("0800123")), rowsOnLastPage);
    for (int i = 0; i < read.size(); ++i)
        QCOMPARE(countWords(read[i], QStringLiteral("Página")), 1);
    // The heading, its labels and the column titles are on the first page only.
    QCOMPARE(countWords(read.first(), QStringLiteral("Usuário")), 1);
    // With one page the last is also the first and does carry the heading, so the check needs a
    // second page.
    if (read.size() > 1)
        QCOMPARE(countWords(read.last(), QStringLiteral("Usuário")), 0);
}

void TestReport::layoutOfFirstPage()
{
    ReportRig rig;
    rig.addCalls(2);
    const QList<PdfPage> read = rig.pages();
    QCOMPARE(read.size(), 1);
    const PdfPage &page = read.first();
    // Each text's left edge and top, in millimetres from the paper's corner: the margin (10 mm)
    // plus the element's place in its band.
    const struct
    {
        // Held as UTF-8, hence fromUtf8 before it is compared with words such as "Duração".
        const char *text;
        double left;
        double top;
    } expected[] = {
        {"Usuário", 10 + 1.06, 10 + 15.88},    {"Senha", 10 + 1.32, 10 + 21.70},
        {"Setor", 10 + 1.32, 10 + 27.78},      {"Maria", 10 + 14.55, 10 + 16.14},
        {"Compras", 10 + 14.29, 10 + 27.52},   {"Á", 10 + 92.08, 10 + 9.53},
        {"01/12/2026", 10 + 71.70, 10 + 9.53}, {"31/12/2026", 10 + 97.10, 10 + 9.53},
        {"Ramal", 10 + 2.38, 10 + 40.48},      {"Nun", 10 + 18.26, 10 + 40.48},
        {"Duração", 10 + 45.51, 10 + 40.48},   {"0800123", 10 + 18.26, 57.10 + 0.79},
        {"0:01:00", 10 + 45.51, 57.10 + 0.79}, {"Página", 10 + 156.90, 275.62 + 1.06},
        {"Data", 10 + 156.63, 275.62 + 6.09},
    };
    for (const auto &e : expected) {
        // Some words occur more than once: "Senha" is a label and also ends the title. Taking the
        // one nearest the expected place, here 11.32 mm from the left and 31.70 mm from the top,
        // measures the right one.
        const PdfWord word = nearestWord(page, QString::fromUtf8(e.text), QPointF(e.left, e.top));
        QVERIFY2(!word.text.isEmpty(), e.text);
        QVERIFY2(qAbs(word.boxMm.left() - e.left) < kTolerance,
                 qPrintable(QStringLiteral("%1 left %2, expected %3")
                                .arg(QString::fromUtf8(e.text))
                                .arg(word.boxMm.left())
                                .arg(e.left)));
        QVERIFY2(qAbs(word.boxMm.top() - e.top) < kTolerance,
                 qPrintable(QStringLiteral("%1 top %2, expected %3")
                                .arg(QString::fromUtf8(e.text))
                                .arg(word.boxMm.top())
                                .arg(e.top)));
    }
    // The title keeps its centre; the extension is centred in its box.
    const PdfWord title = findWord(page, QStringLiteral("Relatório"));
    // Searching from the title's right end finds the "Senha" that closes the title, not the label
    // further down.
    const PdfWord titleEnd = nearestWord(page, QStringLiteral("Senha"), title.boxMm.topRight());
    // The middle between the first word's left edge and the last word's right edge must be 10 +
    // 68.00 + 25.27 = 103.27 mm, so the check holds whatever width the font gives the title.
    QVERIFY(qAbs((title.boxMm.left() + titleEnd.boxMm.right()) / 2 - (10 + 68.00 + 50.54 / 2)) <
            kTolerance);
    const PdfWord ramal = findWord(page, QStringLiteral("2000"));
    QVERIFY(qAbs(ramal.boxMm.center().x() - (10 + 2.38 + 10.05 / 2)) < kTolerance);
    // The line of underscores stays visible below the column titles.
    QVERIFY(findWord(page, QString(79, u'_')).boxMm.bottom() >
            findWord(page, "Ramal").boxMm.bottom());
}

void TestReport::laterPagesAndFooters()
{
    ReportRig rig;
    // 35 rows fill the first page, so five go to the second, beginning with extension 2035.
    rig.addCalls(40);
    const QList<PdfPage> read = rig.pages();
    QCOMPARE(read.size(), 2);
    // The footer carries the day of the run, so the expected date is taken from the clock and not
    // fixed.
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    for (int i = 0; i < 2; ++i) {
        const PdfWord number = findWord(read[i], QString::number(i + 1));
        QVERIFY(qAbs(number.boxMm.left() - (10 + 168.80)) < kTolerance);
        QVERIFY(qAbs(number.boxMm.top() - (275.62 + 1.06)) < kTolerance);
        const PdfWord date = findWord(read[i], today);
        QVERIFY(qAbs(date.boxMm.left() - (10 + 168.54)) < kTolerance);
    }
    // A later page starts its rows at the top margin.
    const PdfWord first = findWord(read[1], QStringLiteral("2035"));
    // 10.79 mm from the top, against 57.89 mm for the first row under the heading of page one.
    QVERIFY(qAbs(first.boxMm.top() - (10 + 0.79)) < kTolerance);
}

void TestReport::selection()
{
    ReportRig rig;
    // Each call has its own number, so the page tells which ones were chosen. The first and last
    // day belong to the period; 30/11/2026 and 01/01/2027 fall just outside it. The last call is
    // inside the period but under another code.
    rig.addCalls(1, kSenha, kFirstDay, QStringLiteral("111"));
    rig.addCalls(1, kSenha, kLastDay, QStringLiteral("222"));
    rig.addCalls(1, kSenha, kFirstDay.addDays(-1), QStringLiteral("333"));
    rig.addCalls(1, kSenha, kLastDay.addDays(1), QStringLiteral("444"));
    rig.addCalls(1, QStringLiteral("0099"), kFirstDay, QStringLiteral("555")); // no users row
    // value(0) gives an empty page if the command failed, and the check for "111" then fails
    // instead of an index going out of range.
    const PdfPage page = rig.pages().value(0);
    for (const char *included : {"111", "222"})
        QCOMPARE(countWords(page, QLatin1String(included)), 1);
    for (const char *excluded : {"333", "444", "555"})
        QCOMPARE(countWords(page, QLatin1String(excluded)), 0);
}

void TestReport::dialledNumberWhole_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("condensed"); // drawn narrower than the font's own width
    QTest::newRow("fits its column") << "08001234" << QStringList{"08001234"} << false;
    QTest::newRow("carrier, area code and mobile: into the free width")
        << "0211198765432" << QStringList{"0211198765432"} << false;
    // The reader splits words at blanks, so one number comes back as two words.
    QTest::newRow("a blank and a hyphen stay")
        << "011 3333-4444" << QStringList{"011", "3333-4444"} << false;
    // The room from the number's left edge to 1 mm before the duration is 45.51 - 1 - 18.26 =
    // 26.25 mm. The 13 digits above need 25.48 mm and fit; these 20 would need 39.2 mm.
    QTest::newRow("wider than the free width: condensed")
        << "00215491112345678901" << QStringList{"00215491112345678901"} << true;
}

void TestReport::dialledNumberWhole()
{
    QFETCH(QString, number);
    QFETCH(QStringList, shown);
    QFETCH(bool, condensed);
    ReportRig rig;
    rig.addCalls(1, kSenha, QDate(2026, 12, 15), number);
    const PdfPage page = rig.pages().value(0);
    QStringList detail;
    double right = 0;
    // Picks out the number by place: words on the first row whose left edge lies between 28 and 50
    // mm. The number starts at 28.26 mm, the extension before it at about 12 mm and the duration
    // after it at 55.51 mm. What remains in right is the end of the last word found.
    for (const PdfWord &word : page) {
        if (qAbs(word.boxMm.top() - (57.10 + 0.79)) < kTolerance && word.boxMm.left() > 10 + 18 &&
            word.boxMm.left() < 10 + 40) {
            detail << word.text;
            right = word.boxMm.right();
        }
    }
    QCOMPARE(detail, shown);
    // Never over the duration's column.
    QVERIFY2(right <= 10 + 45.51 - 1 + kTolerance, qPrintable(QString::number(right)));
    // At 10 points of Arial's metrics a digit is 1.96 mm wide, a blank 0.98, a hyphen 1.18.
    double natural = 0;
    for (QChar character : number)
        natural += character == u' ' ? 0.98 : character == u'-' ? 1.18 : 1.96;
    // Counts as condensed when the drawn width is more than 1 mm short of the natural one. The 20
    // digits have at most about 26 of their 39.2 mm, well past that margin, while small
    // differences in measuring stay below it.
    QCOMPARE(right - (10 + 18.26) < natural - 1, condensed);
}

void TestReport::otherReports_data()
{
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<QStringList>("expected"); // words that must be there
    QTest::addColumn<QString>("calls");        // the number of calls in the summary
    QTest::addColumn<QString>("duration");     // the sum of their durations
    // The test stores five calls of one minute inside the period: extension 2000 has three, 2001
    // has two. Each summary below follows from that.
    QTest::newRow("por ramal") << QStringList{"--ramal", "2000"}
                               << QStringList{"Ramal", "2000", "Número", "Senha", "15/12/2026"}
                               << "3"
                               << "0:03:00";
    QTest::newRow("por ramal, named in Ramais")
        << QStringList{"--ramal", "2001"}
        << QStringList{"2001", "Nome", "Recepção", "Setor", "Diretoria"} << "2"
        << "0:02:00";
    QTest::newRow("geral") << QStringList{"--geral"}
                           << QStringList{"Geral", "Tronco", "Tipo", "2000", "2001", "0099"} << "5"
                           << "0:05:00";
}

void TestReport::otherReports()
{
    QFETCH(QStringList, choice);
    QFETCH(QStringList, expected);
    QFETCH(QString, calls);
    QFETCH(QString, duration);
    ReportRig rig;
    // Both batches use extensions 2000 and 2001 at the same times, so calls alike in extension and
    // time must still be counted separately.
    rig.addCalls(2);
    rig.addCalls(2);
    rig.addCalls(1, QStringLiteral("0099"));
    // Also on extension 2000; if the period were ignored, that report would count four calls
    // instead of three.
    rig.addCalls(1, kSenha, kLastDay.addDays(1)); // after the period
    Directory(*rig.store, Directory::Kind::Extensions).add({"2001", "Recepção", "Diretoria"});
    QStringList arguments = {"bilhetador", "--report-pdf", rig.pdf,    "--inicio", "2026-12-01",
                             "--fim",      "2026-12-31",   "--config", rig.config};
    QCOMPARE(runReportCommand(arguments + choice), 0);
    const QList<PdfPage> pages = readPdfWords(rig.pdf);
    QCOMPARE(pages.size(), 1);
    for (const QString &word : expected)
        QVERIFY2(!findWord(pages[0], word).text.isEmpty(), qPrintable(word));
    const PdfWord total = findWord(pages[0], QStringLiteral("chamadas:"));
    // A short number such as "3" could stand elsewhere on the page, so the one nearest the label
    // is taken, and the next check asks that it be on the label's line.
    const PdfWord count = nearestWord(pages[0], calls, total.boxMm.topRight());
    QVERIFY(qAbs(count.boxMm.top() - total.boxMm.top()) < kTolerance);
    // Every call lasts 0:01:00 and the expected sums are longer, so this text is not one of the
    // detail rows.
    const PdfWord sum = findWord(pages[0], duration);
    QVERIFY(qAbs(sum.boxMm.top() - findWord(pages[0], QStringLiteral("total:")).boxMm.top()) <
            kTolerance);
}

void TestReport::userAddedInTheProgramShowsInTheReport()
{
    ReportRig rig;
    // The calls are stored before their user exists. They must appear once the user is added,
    // without being stored again.
    rig.addCalls(3, QStringLiteral("0077"));
    // A failed command gives -1, because 0 is the answer expected before the user is added.
    // Counting "0:01:00" counts detail rows; the sum, 0:03:00, is a different word.
    auto rows = [&] {
        if (rig.run({}, kFirstDay, kLastDay, QStringLiteral("0077")) != 0)
            return -1;
        return countWords(readPdfWords(rig.pdf).value(0), QStringLiteral("0:01:00"));
    };
    QCOMPARE(rows(), 0);
    Directory(*rig.store, Directory::Kind::Users).add({"0077", "Paula", "Compras"});
    QCOMPARE(rows(), 3);
}

void TestReport::costReports_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("order"); // words from top to bottom
    QTest::addColumn<QString>("price");     // a minute's
    QTest::addColumn<QString>("duracao");   // each call's
    // Maria has two of the three calls and José one. At 0,10 a minute that makes 0,20 and 0,10,
    // together 0,30; at 411,52 further down, 823,04 and 411,52, together 1.234,56.
    QTest::newRow("per user") << "--custos-usuario"
                              << QStringList{"Maria", "0,20", "José", "0,10", "total:", "0,30"}
                              << "0,10"
                              << "0:01:00";
    // A department's line with its own sum comes before the lines of its users.
    QTest::newRow("per department")
        << "--custos-setor"
        << QStringList{"Compras", "0,20", "Maria", "Vendas", "José", "total:", "0,30"} << "0,10"
        << "0:01:00";
    // Money as people read it, the thousands grouped.
    QTest::newRow("a total past a thousand")
        << "--custos-usuario"
        << QStringList{"Maria", "823,04", "José", "411,52", "total:", "1.234,56"} << "411,52"
        << "0:01:00";
    // A month of a department's calls adds up to more than a day.
    QTest::newRow("durations past a day")
        << "--custos-setor"
        << QStringList{"Compras", "50:00:00", "Maria", "Vendas", "25:00:00", "José", "75:00:00"}
        << "0,10"
        << "25:00:00";
}

void TestReport::costReports()
{
    QFETCH(QString, option);
    QFETCH(QStringList, order);
    QFETCH(QString, price);
    QFETCH(QString, duracao);
    ReportRig rig;
    Directory(*rig.store, Directory::Kind::Users).add({"0007", "José", "Vendas"});
    // The copy with the area code is used for storing the calls. The report command reads the
    // rig's settings file, which was written before this change.
    StoreConfig priced = rig.storeConfig;
    priced.pricing.plan.areaCode = QStringLiteral("61");
    CallStore store(priced, uniqueName("priced"));
    // One tariff, in force since 01/01/2026 and so before the calls of December, is in the store
    // by the time they are stored.
    TariffTable(store).importTariffs(
        {{CallClass::Local, *Money::fromText(price), 30, 6, QDate(2026, 1, 1)}});
    std::vector<CaptureOutcome> calls;
    // Maria's two calls are not next to each other, so the report has to gather them by user.
    for (const char *code : {"0042", "0007", "0042"}) {
        CallRow call = sampleCall(QStringLiteral("2001"));
        call.codUsuario = QString::fromLatin1(code);
        call.duracao = duracao;
        call.numeroDisc = QStringLiteral("033334444");
        call.dataFinal = QDate(2026, 12, 15);
        calls.emplace_back(call);
    }
    CapturedCalls(store).storeCaptured(calls, {}, "pc1");
    QCOMPARE(runReportCommand({"bilhetador", "--report-pdf", rig.pdf, option, "--inicio",
                               "2026-12-01", "--fim", "2026-12-31", "--config", rig.config}),
             0);
    const PdfPage page = readPdfWords(rig.pdf).value(0);
    double top = 0;
    // Walks down the page: each word is looked for from the left edge at the height of the one
    // before, and must not stand above it. Words on one line, such as "Maria" and "0,20", pass
    // because an equal height is allowed.
    for (const QString &word : order) {
        const PdfWord found = nearestWord(page, word, QPointF(0, top));
        QVERIFY2(!found.text.isEmpty() && found.boxMm.top() >= top - kTolerance, qPrintable(word));
        top = found.boxMm.top();
    }
}

void TestReport::commandErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // With no other kind of report named, a code is required.
    QTest::newRow("missing code") << QStringList{"bilhetador", "--report-pdf", "x.pdf",
                                                 "--inicio",   "2026-12-01",   "--fim",
                                                 "2026-12-31"}
                                  << 2;
    // Dates on the command line are written year first, even though the report prints them as
    // dd/MM/yyyy.
    QTest::newRow("bad date") << QStringList{"bilhetador", "--report-pdf", "x.pdf",      "--senha",
                                             "1",          "--inicio",     "31/12/2026", "--fim",
                                             "2026-12-31"}
                              << 2;
    // A code and --geral ask for two different reports at once.
    QTest::newRow("two kinds") << QStringList{"bilhetador", "--report-pdf",
                                              "x.pdf",      "--senha",
                                              "1",          "--geral",
                                              "--inicio",   "2026-12-01",
                                              "--fim",      "2026-12-31"}
                               << 2;
    QTest::newRow("unknown option")
        << QStringList{"bilhetador", "--report-pdf", "x.pdf", "--x"} << 2;
    QTest::newRow("start after end")
        << QStringList{"bilhetador", "--report-pdf", "x.pdf", "--geral",
                       "--inicio",   "2026-12-31",   "--fim", "2026-12-01"}
        << 2;
}

void TestReport::commandErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QCOMPARE(runReportCommand(arguments), status);

    // A store that cannot be read.
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("b.conf"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    // Folders cannot be created under /proc, so the database cannot be opened there, whatever the
    // rights of the account running the test.
    file.write("[Mev]\ndatabase=/proc/nao/pode/Mev.sqlite\n");
    file.close();
    // The arguments are in order this time and the work itself fails, which is status 1 and not 2.
    QCOMPARE(
        runReportCommand({"bilhetador", "--report-pdf", folder.filePath("x.pdf"), "--senha", "1",
                          "--inicio", "2026-12-01", "--fim", "2026-12-31", "--config", config}),
        1);
}

void TestReport::unwritableOutput_data()
{
    QTest::addColumn<QString>("output"); // relative to the rig's folder unless absolute
    QTest::addColumn<QString>("reason");
    // /dev/full can be opened for writing, but each write fails for lack of space, so the error
    // shows up after a good open.
    QTest::newRow("full disk") << "/dev/full"
                               << "não há espaço livre no dispositivo";
    QTest::newRow("missing folder") << "nao/existe/relatorio.pdf"
                                    << "não existe";
    // Resolves to the rig's own folder, which exists but cannot be written as a file.
    QTest::newRow("a folder") << "."
                              << "é uma pasta";
}

void TestReport::unwritableOutput()
{
    QFETCH(QString, output);
    QFETCH(QString, reason);
    ReportRig rig;
    rig.addCalls(40);
    const QString path =
        QDir::isAbsolutePath(output) ? output : QDir(rig.folder.path()).filePath(output);
    // Listed before the run, when the folder holds the rig's own files; the same list afterwards
    // means the failed report left no partial file.
    const QStringList before = QDir(rig.folder.path()).entryList(QDir::Files);
    QProcess program;
    // Runs as a separate process, so the exit code and the error output are those a user of the
    // program would get.
    program.start(QStringLiteral(BILHETADOR_BINARY),
                  {"--report-pdf", path, "--senha", kSenha, "--inicio", "2026-12-01", "--fim",
                   "2026-12-31", "--config", rig.config});
    QVERIFY(program.waitForFinished(30'000));
    QCOMPARE(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    // The message must name the file as it was given and say why it could not be written.
    QVERIFY2(said.contains(path) && said.contains(reason), qPrintable(said));
    // Qt prints warnings of its own when painting fails; the user should get the program's message
    // without them.
    QVERIFY2(!said.contains("QPainter"), qPrintable(said));
    // Nothing half-written is left behind.
    QCOMPARE(QDir(rig.folder.path()).entryList(QDir::Files), before);
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
