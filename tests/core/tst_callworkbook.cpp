/*
 * Saves a month of calls as an Excel workbook and checks it from outside, by having a Python
 * script read it back as JSON. Before each test init() fills a fresh store with kCalls and two
 * extensions, and december() selects them through a CallQuery. The CSV export of the same query
 * serves as the expected content, cell by cell. The other tests make the save fail, or leave a
 * half-made file in its way, and look at what remains in the folder.
 */
#include "call/duration.h"
#include "common/failure.h"
#include "files/callexport.h"
#include "files/callworkbook.h"
#include "files/spreadsheet.h"
#include "fulldisk.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "storefixture.h"

#include <csignal>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTest>
#include <sys/resource.h>
#include <unistd.h>

// The calls as an Excel workbook, read back by another program: the CSV export's rows and
// columns with typed cells of the same values, the header frozen, a totals row, text that looks
// like a formula kept as text, and a workbook written whole or not at all.
class TestCallWorkbook : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cellsAreTheCsvsTyped();
    void totalsRowAddsUp();
    void failedWriteLeavesTheOldFile();
    void fullDiskSaidByTheProgramAlone();
    void exportAfterAKilledOneLeavesOneFile();

private:
    // Made in init() and dropped in cleanup(), which Qt Test runs around each test function, so
    // that no test sees another's calls or files.
    std::unique_ptr<TemporaryStore> m_fixture;
};

namespace {

struct Call
{
    const char *ramal;
    const char *date;
    const char *time;
    const char *duracao;
    const char *codUsuario;
    std::optional<qint64> custo; // ten-thousandths of a real; none: not priced
};

// A month's calls: money past a thousand reais and below a centavo, a call not priced, a call
// longer than a day, an extension with a leading zero, names that look like formulas.
const Call kCalls[] = {
    {"0201", "2026-12-01", "08:00:05", "0:01:00", "0042", 12'3456},
    {"2001", "2026-12-09", "23:59:59", "27:03:09", "=1+1", 1'234'5678},
    {"2002", "2026-12-31", "00:00:00", "0:00:07", "", std::nullopt},
    {"2001", "2026-12-20", "12:30:00", "1:00:00", "0042", 1},
};

// Returns an object with "frozen" and "rows". A cell is null when empty, otherwise a list of kind,
// value and number format, with the computed result in fourth place for a formula.
QJsonObject readBack(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(BILHETADOR_READ_WORKBOOK), path});
    // A reader that hangs for two minutes, cannot start or fails ends the program, with its own
    // error text. Returning an empty object would make the tests fail later for a reason hard to
    // trace.
    if (!reader.waitForFinished(120'000) || reader.exitCode() != 0)
        qFatal("readworkbook.py: %s", reader.readAllStandardError().constData());
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// Both days are part of the period: kCalls has a call on the 1st and one at 00:00:00 on the 31st,
// and the tests expect all four calls.
CallFilter december()
{
    CallFilter filter;
    filter.inicio = QDate(2026, 12, 1);
    filter.fim = QDate(2026, 12, 31);
    return filter;
}

} // namespace

void TestCallWorkbook::init()
{
    m_fixture = std::make_unique<TemporaryStore>();
    CallStore &store = *m_fixture->store;
    store.open();
    for (const Call &call : kCalls) {
        // Calls go in one at a time, so the list returned holds the one Cod that the price below
        // is written to.
        const QList<qint64> cods = CapturedCalls(store).storeCaptured(
            {CallRow{.cod = 0,
                     .ramal = QString::fromUtf8(call.ramal),
                     .tronco = QStringLiteral("01"),
                     .dataFinal = QDate::fromString(QString::fromUtf8(call.date), Qt::ISODate),
                     .horaFinal = QTime::fromString(QString::fromUtf8(call.time)),
                     .duracao = QString::fromUtf8(call.duracao),
                     .numeroDisc = QStringLiteral("01133334444"),
                     .codUsuario = QString::fromUtf8(call.codUsuario),
                     .tipoChamada = QStringLiteral("S"),
                     .direcao = QStringLiteral("S"),
                     .atendida = true,
                     .toque = 3,
                     .secreta = {},
                     .chaveChamada = {},
                     .perna = {}}},
            {}, QStringLiteral("pc1"));
        QSqlQuery priced(store.database());
        priced.prepare(QStringLiteral("UPDATE Tbl_Simples SET Classe = 'LDN', Custo = ? WHERE "
                                      "Cod = ?"));
        // A QVariant built from a type alone is null and is bound as SQL NULL. The unpriced call
        // thus stays apart from one that costs 0.
        priced.addBindValue(call.custo ? QVariant(*call.custo)
                                       : QVariant(QMetaType(QMetaType::LongLong)));
        priced.addBindValue(cods.constFirst());
        // A failure in init() makes Qt Test skip the test function, so no test runs on half-priced
        // calls.
        QVERIFY(priced.exec());
    }
    Directory extensions(store, Directory::Kind::Extensions);
    // A spreadsheet may take text that starts with =, @ or - for a formula. These names and
    // departments must come back as plain text.
    extensions.add(
        {QStringLiteral("2001"), QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("@Vendas")});
    extensions.add(
        {QStringLiteral("0201"), QStringLiteral("Recepção; 1º"), QStringLiteral("-Sede")});
}

void TestCallWorkbook::cleanup()
{
    m_fixture.reset();
}

// Both exports come from one query, so a difference can lie only in how they write a call. The CSV
// is read back into fields first and then compared by column with the workbook's cells.
void TestCallWorkbook::cellsAreTheCsvsTyped()
{
    CallQuery query(*m_fixture->store, december());
    QByteArray csv;
    QBuffer buffer(&csv);
    buffer.open(QIODevice::WriteOnly);
    writeCallsCsv(query, buffer, SpreadsheetEncoding::Utf8WithBom, QStringLiteral("o teste"));
    const QList<SpreadsheetRow> expected = readSpreadsheet(csv);

    const QString path = m_fixture->folder.filePath(QStringLiteral("dezembro.xlsx"));
    // The number returned counts calls: four, without the header and the totals row.
    QCOMPARE(CallWorkbook::save(query, path), qint64(std::size(kCalls)));
    const QJsonObject workbook = readBack(path);
    // A pane frozen at A2 keeps the first row, the header, in view.
    QCOMPARE(workbook.value(QStringLiteral("frozen")).toString(), QStringLiteral("A2"));
    const QJsonArray rows = workbook.value(QStringLiteral("rows")).toArray();
    // The CSV's lines, then the totals.
    QCOMPARE(rows.size(), expected.size() + 1);
    const QStringList header = expected.constFirst().fields;
    for (qsizetype line = 0; line < expected.size(); ++line) {
        const QJsonArray cells = rows[line].toArray();
        QCOMPARE(cells.size(), header.size());
        for (qsizetype column = 0; column < header.size(); ++column) {
            // value() gives an empty string when a line has fewer fields than the header, where
            // operator[] would assert or read out of range.
            const QString wanted = expected[line].fields.value(column);
            const QJsonArray cell = cells[column].toArray();
            const QString kind = cell.at(0).toString();
            const QJsonValue value = cell.at(1);
            const QString format = cell.at(2).toString();
            // Names the line, the column and both values, since one loop checks the whole sheet
            // and a bare failure would not tell which cell it was.
            const QByteArray where =
                QStringLiteral("line %1, %2: %3 in the CSV, %4 in the workbook")
                    .arg(line + 1)
                    .arg(header[column], wanted,
                         QString::fromUtf8(QJsonDocument(cell).toJson(QJsonDocument::Compact)))
                    .toUtf8();
            // An empty CSV field must be a missing cell and not a text cell with nothing in it.
            if (wanted.isEmpty()) {
                QVERIFY2(cells[column].isNull(), where.constData());
                continue;
            }
            const QString name = header[column];
            // The header line and the columns not listed here are text. That keeps the zeros of
            // 0201 and 0042, and makes =1+1 a string (kind "s") where a formula would read "f".
            if (line == 0 || !QStringList{"Cod", "Data_Final", "Hora_Final", "Duracao", "Custo",
                                          "Atendida", "Toque", "Secreta"}
                                  .contains(name)) {
                QVERIFY2(kind == u"s" && value.toString() == wanted, where.constData());
            } else if (name == u"Data_Final") {
                QVERIFY2(kind == u"d" && format == u"dd/mm/yyyy", where.constData());
                QVERIFY2(QDate::fromString(value.toString(), Qt::ISODate) ==
                             QDate::fromString(wanted, QStringLiteral("dd/MM/yyyy")),
                         where.constData());
            } else if (name == u"Hora_Final") {
                QVERIFY2(kind == u"t" && value.toString() == wanted, where.constData());
            } else if (name == u"Duracao") {
                // With [h] the hours run past 24, so 27:03:09 does not show as 3:03:09. A workbook
                // keeps durations as fractions of a day, hence the rounding to whole seconds:
                // 97389 here.
                QVERIFY2(kind == u"td" && format == u"[h]:mm:ss", where.constData());
                QVERIFY2(qRound(value.toDouble()) == *durationSeconds(wanted), where.constData());
            } else if (name == u"Custo") {
                QVERIFY2(kind == u"n" && format == u"[$R$-416] #,##0.00", where.constData());
                // The value is turned into the CSV's form, two decimals and a comma with no
                // thousands point: 1234.5678 reals is 1234,57.
                QVERIFY2(QString::number(value.toDouble(), 'f', 2).replace(u'.', u',') == wanted,
                         where.constData());
            } else {
                QVERIFY2(kind == u"n" && QString::number(value.toInteger()) == wanted,
                         where.constData());
            }
        }
    }
}

void TestCallWorkbook::totalsRowAddsUp()
{
    CallQuery query(*m_fixture->store, december());
    const QString path = m_fixture->folder.filePath(QStringLiteral("dezembro.xlsx"));
    CallWorkbook::save(query, path);
    const QJsonArray rows = readBack(path).value(QStringLiteral("rows")).toArray();
    const QJsonArray totals = rows.last().toArray();
    const QStringList header = callExportHeader();
    QCOMPARE(totals.at(0).toArray().at(1).toString(), QStringLiteral("Total"));
    // Columns are found by name for reading, but the formulas below name them by letter: Duracao
    // has to stay the sixth column (F) and Custo the twelfth (L). A new column before them changes
    // the expected text.
    const qsizetype duration = header.indexOf(u"Duracao");
    const qsizetype cost = header.indexOf(u"Custo");
    const QJsonArray seconds = totals.at(duration).toArray();
    QCOMPARE(seconds.at(0).toString(), QStringLiteral("f"));
    // Row 1 is the header and the four calls fill rows 2 to 5, so the sum must stop short of its
    // own row 6.
    QCOMPARE(seconds.at(1).toString(), QStringLiteral("=SUM(F2:F5)"));
    // 0:01:00 + 27:03:09 + 0:00:07 + 1:00:00, as a fraction of days.
    QCOMPARE(qRound(seconds.at(3).toDouble() * 86'400), 60 + 97'389 + 7 + 3'600);
    const QJsonArray money = totals.at(cost).toArray();
    QCOMPARE(money.at(1).toString(), QStringLiteral("=SUM(L2:L5)"));
    // Each call's cost to the centavo, as the rows show them: 12,35 + 1.234,57 + 0,00.
    QCOMPARE(money.at(3).toDouble(), 1246.92);
    QCOMPARE(money.at(2).toString(), QStringLiteral("[$R$-416] #,##0.00"));
}

// A workbook that cannot be finished (no room left for it: the process may write files of a few
// bytes only, as on a full disk) leaves the file that was there, and nothing beside it.
void TestCallWorkbook::failedWriteLeavesTheOldFile()
{
    // A folder of its own, so that the listing at the end shows what the export left and nothing
    // else.
    const QString folder = m_fixture->folder.filePath(QStringLiteral("exportar"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/dezembro.xlsx");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("a planilha de antes");
    }
    CallQuery query(*m_fixture->store, december());
    rlimit kept{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &kept), 0);
    rlimit small = kept;
    // Lowering just the soft limit lets the process raise it again afterwards, which it could not
    // do with the hard limit unless privileged.
    small.rlim_cur = 2048; // a workbook takes several kB
    // Going over the limit sends SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the program can report.
    std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString said;
    try {
        CallWorkbook::save(query, path);
    } catch (const Failure &error) {
        said = error.message();
    }
    // Put back before any check: a failed QVERIFY returns at once and would leave the limit on for
    // the tests that follow.
    setrlimit(RLIMIT_FSIZE, &kept);
    QVERIFY2(said.startsWith(QStringLiteral("Não foi possível gravar ") + path), qPrintable(said));
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("a planilha de antes"));
    // Hidden files are listed too, because the workbook in progress has a name that starts with a
    // dot.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"dezembro.xlsx"});
}

// A full disk is said once, in the program's own words: the library, which would print lines of
// its own on stderr, never meets it. The file that was there stays.
void TestCallWorkbook::fullDiskSaidByTheProgramAlone()
{
    const FullDisk disk(m_fixture->folder.filePath(QStringLiteral("cheio")));
    if (!disk.refused().isEmpty())
        QSKIP(qPrintable(disk.refused()));
    const QString path = disk.filePath(QStringLiteral("dezembro.xlsx"));
    {
        // The old file has to be written, and closed by the end of this block, while the disk
        // still has room.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("a planilha de antes");
    }
    disk.fill();
    CallQuery query(*m_fixture->store, december());
    QTemporaryFile printed;
    QVERIFY(printed.open());
    // Text already waiting in stderr goes out to its proper place first; otherwise it would land
    // in the file and look like the library's.
    std::fflush(stderr);
    // The swap is made on the descriptor, so it catches output from any code in the process. No
    // check stands between here and the restoring dup2, as a failed one would return with stderr
    // still turned away.
    const int keptStderr = ::dup(STDERR_FILENO);
    ::dup2(printed.handle(), STDERR_FILENO);
    QString said;
    try {
        CallWorkbook::save(query, path);
    } catch (const Failure &error) {
        said = error.message();
    }
    // Flushed before stderr is put back, so that anything still buffered from the save is counted
    // in the file.
    std::fflush(stderr);
    ::dup2(keptStderr, STDERR_FILENO);
    ::close(keptStderr);
    QCOMPARE(said, QStringLiteral("Não foi possível gravar %1: não há espaço livre no dispositivo.")
                       .arg(path));
    QFile stderrText(printed.fileName());
    QVERIFY(stderrText.open(QIODevice::ReadOnly));
    QCOMPARE(stderrText.readAll(), QByteArray());
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("a planilha de antes"));
}

// An export killed midway leaves its workbook in progress beside the target; the next export
// writes over it, so that kills never pile up copies.
void TestCallWorkbook::exportAfterAKilledOneLeavesOneFile()
{
    const QString folder = m_fixture->folder.filePath(QStringLiteral("exportar"));
    QVERIFY(QDir().mkpath(folder));
    // The name in progress is made from the target's, with a dot before and .parcial after. Being
    // the same at each export, it lets the next one take the leftover's place.
    QFile killed(folder + QStringLiteral("/.dezembro.xlsx.parcial"));
    QVERIFY(killed.open(QIODevice::WriteOnly));
    killed.write("uma planilha pela metade");
    killed.close();
    CallQuery query(*m_fixture->store, december());
    CallWorkbook::save(query, folder + QStringLiteral("/dezembro.xlsx"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"dezembro.xlsx"});
}

QTEST_GUILESS_MAIN(TestCallWorkbook)
#include "tst_callworkbook.moc"
