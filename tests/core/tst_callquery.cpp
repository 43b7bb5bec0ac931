/*
 * Checks what CallQuery answers about calls, and how CallQueryModel, the CSV export and the
 * masking of numbers pass it on, against a store holding eight fixed calls. init() builds that
 * store anew before each test function and each data row, and cleanup() drops it, so a test may
 * delete or update calls without affecting the next. Expected lists hold Cods, which are the
 * 1-based places of the calls in kCalls: reordering that table breaks nearly every expectation.
 * Most questions start from december(), and each _data function supplies the rows that the
 * function named after it fetches with QFETCH.
 */
#include "common/failure.h"
#include "files/callexport.h"
#include "fulldisk.h"
#include "models/callquerymodel.h"
#include "store/calllist.h"
#include "store/callreports.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "storefixture.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>
#include <sys/stat.h>
#include <thread>

// Questions about the calls: which calls a filter selects, their totals, the list in any order
// read from either end, the charts' aggregates, the spreadsheet export and the masking of
// dialled numbers.
class TestCallQuery : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void filters_data();
    void filters();
    void totals();
    void daysTotalsFollowEveryChange();
    void pagesFromEitherEndAgree_data();
    void pagesFromEitherEndAgree();
    void aggregates();
    void exportsSpreadsheet_data();
    void exportsSpreadsheet();
    void exportsOntoAPipe();
    void exportOntoAFullDiskIsNotMade();
    void masksDialledNumbers();
    void scopeHoldsWhateverTheFilterSays_data();
    void scopeHoldsWhateverTheFilterSays();

private:
    // Owns the store, its configuration and the temporary folder the tests write into, so queries
    // built on *store must not outlive it.
    std::unique_ptr<TemporaryStore> m_fixture;
};

namespace {

// Plain literals that init() turns into a CallRow. Rows of kCalls fill the members by position, so
// a new member belongs at the end, with a default, or every row has to change.
struct Call
{
    const char *ramal;
    // ISO form, because init() parses it with Qt::ISODate; another form would give an invalid
    // date.
    const char *date;
    const char *time;
    const char *duracao;
    const char *numero;
    // Empty for a call made without a user code, as call 4, which then takes its name and
    // department from its extension.
    const char *codUsuario;
    const char *estacao;
    const char *direcao = ""; // unknown when empty
    std::optional<bool> atendida{};
    // Zero is a value of its own, apart from none: call 6 has 0 and the export writes it.
    std::optional<int> toque{};
};

// Cods 1 to 8, in this order.
const Call kCalls[] = {
    {"2001", "2026-11-30", "23:59:59", "0:01:00", "0800111", "0042", "pc1"},
    {"2001", "2026-12-01", "08:00:00", "0:00:30", "01133334444", "0042", "pc1"},
    {"2002", "2026-12-01", "09:15:00", "0:02:00", "061999%12", "0043", "pc1", "E", false, 20},
    {"2002", "2026-12-02", "09:45:00", "1:00:00", "02122223333", "", "pc2"},
    {"2003", "2026-12-02", "14:00:00", "0:00:10", "32104444", "0050", "pc2", "I", true, 2},
    {"2003", "2026-12-15", "14:30:00", "0:10:00", "01133330000", "0050", "pc1", "S", true, 0},
    {"2001", "2026-12-31", "18:00:00", "0:00:05", "190", "0042", "pc1"},
    {"2004", "2027-01-01", "00:00:01", "0:05:00", "01133331111", "0042", "pc1"},
};

// The two calls left out lie one second from midnight: call 1 ends on 30 November at 23:59:59 and
// call 8 on 1 January at 00:00:01. A period that reached a day too far at either end would show as
// an extra Cod.
CallFilter december()
{
    CallFilter filter;
    filter.inicio = QDate(2026, 12, 1);
    filter.fim = QDate(2026, 12, 31);
    return filter;
}

// Keeps the order of the calls, so one comparison checks both which calls came and in what order.
QList<qint64> codsOf(const QList<QueriedCall> &calls)
{
    QList<qint64> cods;
    for (const QueriedCall &queried : calls)
        cods << queried.call.cod;
    return cods;
}

// Opened without QIODevice::Text, so the BOM and the CR of each line end reach the comparisons as
// they are on disk.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

// Fills the store in three steps: the calls as captured, then the cost and class of each by SQL,
// then the directories that give names and departments.
void TestCallQuery::init()
{
    m_fixture = std::make_unique<TemporaryStore>();
    CallStore &store = *m_fixture->store;
    store.open();
    for (const Call &call : kCalls) {
        // Calls are stored one at a time with cod 0, and the new database numbers them in the
        // order they arrive. That is what ties a Cod to its place in kCalls.
        CapturedCalls(store).storeCaptured(
            {CallRow{.cod = 0,
                     .ramal = QString::fromUtf8(call.ramal),
                     .tronco = QStringLiteral("01"),
                     .dataFinal = QDate::fromString(QString::fromUtf8(call.date), Qt::ISODate),
                     .horaFinal = QTime::fromString(QString::fromUtf8(call.time)),
                     .duracao = QString::fromUtf8(call.duracao),
                     .numeroDisc = QString::fromUtf8(call.numero),
                     .codUsuario = QString::fromUtf8(call.codUsuario),
                     .tipoChamada = QStringLiteral("S"),
                     .direcao = QString::fromUtf8(call.direcao),
                     .atendida = call.atendida,
                     .toque = call.toque,
                     .secreta = {},
                     .chaveChamada = {},
                     .perna = {}}},
            {}, QString::fromUtf8(call.estacao));
    }
    // Costs and classes as a rating would leave them: a real per minute started.
    QSqlQuery(store.database())
        .exec(QStringLiteral("UPDATE Tbl_Simples SET Classe = CASE WHEN Numero_Disc LIKE '011%' "
                             "THEN 'LDN' ELSE 'LOCAL' END, Custo = ((Segundos + 59) / 60) * "
                             "10000"));
    // Bruno has no department on purpose: call 3 must fall back to that of its extension, 2002.
    // Extensions 2001, 2003 and 2004 get no entry, so their calls can have a department only
    // through the user.
    Directory users(store, Directory::Kind::Users);
    users.add({QStringLiteral("0042"), QStringLiteral("Ana"), QStringLiteral("Vendas")});
    users.add({QStringLiteral("0043"), QStringLiteral("Bruno"), QString()});
    users.add({QStringLiteral("0050"), QStringLiteral("Célia"), QStringLiteral("Finanças")});
    Directory extensions(store, Directory::Kind::Extensions);
    extensions.add({QStringLiteral("2002"), QStringLiteral("Sala 2"), QStringLiteral("Vendas")});
}

// Qt Test calls this even when a failed check made the test function return early, so the store is
// released then too.
void TestCallQuery::cleanup()
{
    m_fixture.reset();
}

// Each row sets at most one filter member on top of December and lists the Cods expected in time
// order. An empty field leaves the bare period, and onlyUnanswered is a flag, so its value stays
// empty.
void TestCallQuery::filters_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<qint64>>("cods");

    QTest::newRow("the period, both days included") << ""
                                                    << "" << QList<qint64>{2, 3, 4, 5, 6, 7};
    // Call 1 is from 2001 too, but falls on 30 November: the extension narrows the period and does
    // not replace it.
    QTest::newRow("extension") << "ramal"
                               << "2001" << QList<qint64>{2, 7};
    QTest::newRow("user code") << "codUsuario"
                               << "0050" << QList<qint64>{5, 6};
    // The user's department, else the extension's: calls 3 and 4 are from an extension in Vendas,
    // one by a user without a department, one without a user.
    QTest::newRow("department") << "setor"
                                << "Vendas" << QList<qint64>{2, 3, 4, 7};
    // The part may stand in the middle, as in 01133334444, or at the end, as in 02122223333. Call
    // 8 has it as well and is left out by its date.
    QTest::newRow("part of the number") << "numberPart"
                                        << "3333" << QList<qint64>{2, 4, 6};
    QTest::newRow("part of the number shorter than the index's runs")
        << "numberPart"
        << "44" << QList<qint64>{2, 5};
    // Taken as a LIKE wildcard, % would select all six December calls; as a character it occurs
    // only in 061999%12.
    QTest::newRow("a % is a character, not a pattern") << "numberPart"
                                                       << "%" << QList<qint64>{3};
    // init() gives LDN to numbers that begin with 011.
    QTest::newRow("class") << "classe"
                           << "LDN" << QList<qint64>{2, 6};
    QTest::newRow("station") << "estacao"
                             << "pc2" << QList<qint64>{4, 5};
    // Pasted into the statement, the quote would close the literal and the OR would be true for
    // every call. As a value it is just an extension nobody has.
    QTest::newRow("text that could be SQL is a value") << "ramal"
                                                       << "2001' OR '1'='1" << QList<qint64>{};
    QTest::newRow("incoming") << "direcao"
                              << "E" << QList<qint64>{3};
    QTest::newRow("internal") << "direcao"
                              << "I" << QList<qint64>{5};
    // A call of unknown direction is priced as outgoing, and counted so.
    QTest::newRow("outgoing, with those of unknown direction") << "direcao"
                                                               << "S" << QList<qint64>{2, 4, 6, 7};
    // Only an explicit false counts. Calls 2, 4 and 7 have no value for atendida and must not be
    // taken as unanswered.
    QTest::newRow("not answered") << "onlyUnanswered"
                                  << "" << QList<qint64>{3};
}

// Rows and totals are asked for separately, so a condition that reached only one of the two would
// make the checks disagree.
void TestCallQuery::filters()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QList<qint64>, cods);
    CallFilter filter = december();
    // Pairs the names used in the data rows with members of the local filter. A name missing here
    // sets nothing, and its row would then test the bare period.
    const std::pair<const char *, QString *> fields[] = {
        {"ramal", &filter.ramal},    {"codUsuario", &filter.codUsuario},
        {"setor", &filter.setor},    {"numberPart", &filter.numberPart},
        {"classe", &filter.classe},  {"estacao", &filter.estacao},
        {"direcao", &filter.direcao}};
    for (const auto &[name, target] : fields) {
        if (field == QLatin1String(name))
            *target = value;
    }
    filter.onlyUnanswered = field == u"onlyUnanswered";
    CallQuery query(*m_fixture->store, filter);
    // The page size of 100 is above the number of calls stored, so one page holds the whole
    // selection.
    QCOMPARE(codsOf(query.page(CallQuery::DataFinal, true, 0, 100)), cods);
    QCOMPARE(query.totals().calls, cods.size());
}

void TestCallQuery::totals()
{
    CallQuery query(*m_fixture->store, december());
    const CallQuery::Totals totals = query.totals();
    QCOMPARE(totals.calls, 6);
    // The durations of calls 2 to 7, in that order.
    QCOMPARE(totals.seconds, 30 + 120 + 3600 + 10 + 600 + 5);
    // One real is 10000 units and each started minute costs one. With integer division call 2
    // gives (30 + 59) / 60 = 1, call 3 gives (120 + 59) / 60 = 2 and call 4 gives (3600 + 59) / 60
    // = 60.
    QCOMPARE(totals.costUnits, (1 + 2 + 60 + 1 + 10 + 1) * 10000);
    QCOMPARE(totals.incoming, 1);
    QCOMPARE(totals.internal, 1);
    // Call 6 is marked as outgoing, and calls 2, 4 and 7 join it because their direction is
    // unknown.
    QCOMPARE(totals.outgoing(), 4);
    QCOMPARE(totals.unanswered, 1);
}

// Changes calls through CallList and by plain SQL, and compares totals() with sums taken directly
// from Tbl_Simples. Totals kept by day that missed a deletion, a change of date or a change of
// cost would differ from those sums.
void TestCallQuery::daysTotalsFollowEveryChange()
{
    CallStore &store = *m_fixture->store;
    // The reference: it reads the calls themselves. SUM leaves out a NULL cost while COUNT(*)
    // still counts the call, and totals() has to agree on both.
    auto fromCalls = [&] {
        QSqlQuery query(store.database());
        query.exec(QStringLiteral("SELECT COUNT(*), SUM(Segundos), SUM(Custo) FROM Tbl_Simples "
                                  "WHERE Data_Final BETWEEN '2026-12-01' AND '2026-12-31'"));
        query.next();
        return QList<qint64>{query.value(0).toLongLong(), query.value(1).toLongLong(),
                             query.value(2).toLongLong()};
    };
    // Makes a new CallQuery each time, so that no answer held by an earlier one can hide a change.
    auto fromDays = [&] {
        const CallQuery::Totals totals = CallQuery(store, december()).totals();
        return QList<qint64>{totals.calls, totals.seconds, totals.costUnits};
    };
    CallList(store).deleteCall(4);
    QCOMPARE(fromDays(), fromCalls());
    // Changes date and cost in one statement. Call 1 must be taken from 30 November with its old
    // cost of 10000 and added to 20 December with the new cost of 5.
    QSqlQuery(store.database())
        .exec(QStringLiteral("UPDATE Tbl_Simples SET Custo = 5, Data_Final = '2026-12-20' "
                             "WHERE Cod = 1"));
    // The 100000 units of call 6 must leave the sum while the call stays in the count.
    QSqlQuery(store.database())
        .exec(QStringLiteral("UPDATE Tbl_Simples SET Custo = NULL WHERE Cod = 6"));
    QCOMPARE(fromDays(), fromCalls());
    QCOMPARE(fromDays().constFirst(), 6); // call 1 moved into December, call 4 gone

    // The numbers' index follows a number changed and a call deleted.
    QSqlQuery(store.database())
        .exec(QStringLiteral("UPDATE Tbl_Simples SET Numero_Disc = '01199993333' WHERE Cod = 7"));
    CallFilter byNumber = december();
    byNumber.numberPart = QStringLiteral("3333");
    // Call 4 matched before and is deleted, while call 7 matches through its new number. Call 1 is
    // now in December, but 0800111 does not contain the part.
    QCOMPARE(codsOf(CallQuery(store, byNumber).page(CallQuery::DataFinal, true, 0, 100)),
             (QList<qint64>{2, 6, 7}));
}

// In the descending row by name, Sala 2 comes first, then Célia for calls 6 and 5, Bruno, and Ana
// for 7 and 2. Ties follow Cod in the same direction as the names, so the higher Cod stands first.
void TestCallQuery::pagesFromEitherEndAgree_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QList<qint64>>("cods");

    QTest::newRow("time order") << int(CallQuery::DataFinal) << Qt::AscendingOrder
                                << QList<qint64>{2, 3, 4, 5, 6, 7};
    QTest::newRow("time, newest first")
        << int(CallQuery::DataFinal) << Qt::DescendingOrder << QList<qint64>{7, 6, 5, 4, 3, 2};
    // In seconds: 5, 10, 30, 120, 600 and 3600.
    QTest::newRow("duration") << int(CallQuery::Duracao) << Qt::AscendingOrder
                              << QList<qint64>{7, 5, 2, 3, 6, 4};
    // Call 4 has no user: the name of its extension, "Sala 2".
    QTest::newRow("name, ties by Cod")
        << int(CallQuery::Nome) << Qt::DescendingOrder << QList<qint64>{4, 6, 5, 3, 7, 2};
}

// Reads one selection in three ways that must agree: row by row through the model, as a list of
// ordered Cods, and as calls fetched by those Cods.
void TestCallQuery::pagesFromEitherEndAgree()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QList<qint64>, cods);
    // One call a page: rows past the middle are read backwards from the end.
    CallQueryModel model(*m_fixture->store, RegionalSettings());
    model.setFilter(december());
    model.sort(column, order);
    QList<qint64> shown;
    // Starting at the last row makes the model fetch the end of the list first; prepend() restores
    // the order shown.
    for (int row = model.rowCount() - 1; row >= 0; --row)
        shown.prepend(model.data(model.index(row, CallQuery::Cod)).toLongLong());
    QCOMPARE(shown, cods);
    // A kept order gives the same calls, page by page.
    CallQuery query(*m_fixture->store, december());
    const auto ascending = order == Qt::AscendingOrder;
    QCOMPARE(query.orderedCods(CallQuery::Column(column), ascending), cods);
    QList<qint64> paged;
    // Asks for the third to fifth Cods before the first two. callsWithCods() has to answer in the
    // order of the Cods it is given, or pages cut from a kept order would come out shuffled.
    for (const QueriedCall &call :
         query.callsWithCods(cods.mid(2, 3)) + query.callsWithCods(cods.mid(0, 2)))
        paged << call.call.cod;
    QCOMPARE(paged, cods.mid(2, 3) + cods.mid(0, 2));
    // The durations add up to 4365 seconds, which is 1:12:45, and the 75 started minutes cost R$
    // 75,00.
    QCOMPARE(model.totalsText(),
             QStringLiteral("6 chamadas · duração 1:12:45 · custo R$ 75,00 · 4 de saída, 1 de "
                            "entrada, 1 interna · 1 não atendida"));
}

void TestCallQuery::aggregates()
{
    CallQuery query(*m_fixture->store, december());
    // Days without calls are absent instead of being listed with zero: nothing stands between 2
    // and 15 December.
    QCOMPARE(query.callsPerDay(), (QList<QPair<QDate, qint64>>{{QDate(2026, 12, 1), 2},
                                                               {QDate(2026, 12, 2), 2},
                                                               {QDate(2026, 12, 15), 1},
                                                               {QDate(2026, 12, 31), 1}}));
    // Unlike the days, the hours are always 24 entries, with zero where nothing happened. Calls 3
    // (09:15) and 4 (09:45) share entry 9.
    QList<qint64> hours(24, 0);
    hours[8] = 1;
    hours[9] = 2;
    hours[14] = 2;
    hours[18] = 1;
    QCOMPARE(query.callsPerHour(), hours);
    // Internal calls are neither.
    QList<QPair<qint64, qint64>> incomingOutgoing(24, {0, 0});
    incomingOutgoing[8] = {0, 1};
    incomingOutgoing[9] = {1, 1};
    // Two calls fall in this hour, but call 5 is internal, so only call 6 counts.
    incomingOutgoing[14] = {0, 1};
    incomingOutgoing[18] = {0, 1};
    QCOMPARE(query.incomingOutgoingPerHour(), incomingOutgoing);

    // Extensions 2001, 2002 and 2003 have two December calls each, so the limit of 2 cuts through
    // a tie. The lower code comes first, which keeps the answer the same on every run.
    const QList<CallQuery::Ranked> byCalls = query.topExtensions(CallQuery::Measure::Calls, 2);
    QCOMPARE(byCalls.size(), 2);
    QCOMPARE(byCalls[0].code, "2001");
    QCOMPARE(byCalls[0].calls, 2);
    QCOMPARE(byCalls[1].code, "2002");
    QCOMPARE(byCalls[1].nome, "Sala 2");
    const QList<CallQuery::Ranked> byCost = query.topUsers(CallQuery::Measure::Cost, 10);
    QCOMPARE(byCost.first().code, QString()); // call 4's 60 minutes, made without a code
    QCOMPARE(byCost.first().costUnits, 60 * 10000);
    // Calls 5 and 6 started 1 + 10 minutes, against 2 in all for each of 0042 and 0043.
    QCOMPARE(byCost[1].code, "0050");
    QCOMPARE(byCost[1].nome, QStringLiteral("Célia"));
    // Vendas gathers calls 2, 3, 4 and 7, that is 1 + 2 + 60 + 1 started minutes; Finanças has 1 +
    // 10. The same fallback from user to extension applies as in the department filter.
    QCOMPARE(query.costPerDepartment(),
             (QList<QPair<QString, qint64>>{{"Vendas", 64 * 10000},
                                            {QStringLiteral("Finanças"), 11 * 10000}}));
}

// The start column ends with the same ten bytes in each row, "Cod;Ramal;". exportsSpreadsheet()
// relies on that length to find where the header begins.
void TestCallQuery::exportsSpreadsheet_data()
{
    QTest::addColumn<SpreadsheetEncoding>("encoding");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("celia");
    // The literal is split after \xBF because a hexadecimal escape takes in every hexadecimal
    // digit that follows, and the C of Cod is one.
    QTest::newRow("UTF-8 with BOM") << SpreadsheetEncoding::Utf8WithBom
                                    << QByteArray("\xEF\xBB\xBF"
                                                  "Cod;Ramal;")
                                    << QByteArray("C\xC3\xA9lia");
    QTest::newRow("Windows-1252") << SpreadsheetEncoding::Windows1252 << QByteArray("Cod;Ramal;")
                                  << QByteArray("C\xE9lia");
}

void TestCallQuery::exportsSpreadsheet()
{
    QFETCH(SpreadsheetEncoding, encoding);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, celia);
    CallFilter filter = december();
    filter.ramal = QStringLiteral("2003");
    CallQuery query(*m_fixture->store, filter);
    const QString path = m_fixture->folder.filePath(QStringLiteral("chamadas.csv"));
    // The count returned is of calls; the header is not included.
    QCOMPARE(exportCallsCsv(query, path, encoding), 2);
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith(start));
    // Lines end in CR LF, so splitting at LF leaves a \r at the end of each line and an empty
    // piece after the last one.
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 4); // header, two calls, nothing after the last line end
    // Skips the BOM where there is one: start.size() - 10 is 13 - 10 = 3 with it and 0 without.
    QCOMPARE(lines[0].mid(start.size() - 10),
             "Cod;Ramal;Tronco;Data_Final;Hora_Final;Duracao;Numero_Disc;Cod_Usuario;Tipo_Chamada;"
             "Estacao;Classe;Custo;Nome;Setor;Direcao;Atendida;Toque;Secreta;Pernas;Atendida_Por;"
             "Transferida_Por\r");
    // The size of celia tells the encodings apart, six bytes in UTF-8 and five in Windows-1252,
    // and so which bytes to expect for the ç. Dates are written day first, and 10000 units of cost
    // become 1,00.
    QCOMPARE(lines[1], "5;2003;01;02/12/2026;14:00:00;0:00:10;32104444;0050;S;pc2;LOCAL;1,00;" +
                           celia + ";Finan" + (celia.size() == 6 ? "\xC3\xA7" : "\xE7") +
                           "as;I;1;2;;1;2003;\r");
    // Ten started minutes give 10,00, and the Toque of 0 is written, not left blank.
    QCOMPARE(lines[2], "6;2003;01;15/12/2026;14:30:00;0:10:00;01133330000;0050;S;pc1;LDN;10,00;" +
                           celia + ";Finan" + (celia.size() == 6 ? "\xC3\xA7" : "\xE7") +
                           "as;S;1;0;;1;2003;\r");
}

void TestCallQuery::exportsOntoAPipe()
{
    // A reader waiting on a FIFO gets the spreadsheet, and the FIFO stays one.
    const QString path = m_fixture->folder.filePath(QStringLiteral("tubo"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QByteArray received;
    // The reader needs a thread of its own: opening a FIFO blocks until its other end is opened
    // too, so one thread doing both would wait forever.
    std::thread reader([&] {
        QFile fifo(path);
        if (fifo.open(QIODevice::ReadOnly))
            received = fifo.readAll();
    });
    CallQuery query(*m_fixture->store, december());
    const qint64 exported = exportCallsCsv(query, path, SpreadsheetEncoding::Utf8WithBom);
    // Joined before any check, since a failed QCOMPARE returns from the function and destroying a
    // thread not yet joined ends the program. It also makes received complete before it is read
    // here.
    reader.join();
    QCOMPARE(exported, 6);
    // The header and six calls.
    QCOMPARE(received.count('\n'), 7);
    // An export that put a finished file in place of the path would leave a regular file here.
    QVERIFY(!QFileInfo(path).isFile());
}

// The spreadsheet's last piece stays in a buffer until the file is put in place: a disk that
// cannot take it leaves no file, and the export says why, never that it was made.
void TestCallQuery::exportOntoAFullDiskIsNotMade()
{
    const FullDisk disk(m_fixture->folder.filePath(QStringLiteral("cheio")));
    // refused() holds the reason why no such disk could be set up; the test is then skipped, not
    // failed.
    if (!disk.refused().isEmpty())
        QSKIP(qPrintable(disk.refused()));
    disk.fill();
    const QString path = disk.filePath(QStringLiteral("dezembro.csv"));
    CallQuery query(*m_fixture->store, december());
    try {
        exportCallsCsv(query, path, SpreadsheetEncoding::Utf8WithBom);
        QFAIL("the export said it was made");
    } catch (const Failure &failure) {
        // Checks the cause given, so that a failure for another reason does not pass for the full
        // disk.
        QVERIFY2(failure.message().contains(QStringLiteral("não há espaço livre")),
                 qPrintable(failure.message()));
    }
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList());
}

// Opens a second store on the same data with maskDigits set, which lets masked answers be compared
// with what the fixture's own store returns.
void TestCallQuery::masksDialledNumbers()
{
    StoreConfig config = m_fixture->config;
    config.maskDigits = 4;
    CallStore masking(config, uniqueName("masking"));
    CallFilter filter = december();
    filter.ramal = QStringLiteral("2001");
    CallQuery query(masking, filter);
    // The last four characters are hidden and the length is kept: 01133334444 becomes 0113333****.
    QCOMPARE(query.page(CallQuery::DataFinal, true, 0, 10).first().call.numeroDisc, "0113333****");
    // "190" has fewer digits than are hidden: all of them are.
    QCOMPARE(query.page(CallQuery::DataFinal, true, 0, 10).last().call.numeroDisc, "***");
    const QString path = m_fixture->folder.filePath(QStringLiteral("mascarado.csv"));
    exportCallsCsv(query, path, SpreadsheetEncoding::Utf8WithBom);
    QVERIFY(readAll(path).contains(";0113333****;"));
    // The reports are asked through CallReports and not CallQuery, so the mask needs its own check
    // here. The first row for 1 December is call 2.
    auto rows = CallReports(masking, RegionalSettings())
                    .callsInPeriod(QDate(2026, 12, 1), QDate(2026, 12, 1));
    QVERIFY(rows->next());
    QCOMPARE(rows->value(QStringLiteral("Numero_Disc")), "0113333****");
    // The store keeps the number whole.
    QCOMPARE(CallList(*m_fixture->store).callsAfter(1, 1).first().numeroDisc, "01133334444");
    // and finds it only by the digits it shows.
    for (const auto &[part, calls] : {std::pair{"3333", 1}, {"33334", 0}, {"4444", 0}}) {
        // The filter still selects calls 2 and 7. In 01133334444 the shown part is 0113333: 3333
        // lies inside it, 33334 runs one digit into the hidden part and 4444 is wholly hidden.
        // Matching the last two would reveal digits the mask covers.
        filter.numberPart = QString::fromLatin1(part);
        QCOMPARE(CallQuery(masking, filter).totals().calls, qint64(calls));
    }
}

// Makes CallScope a type that a test data column can hold, and has to come before the first
// addColumn<CallScope>().
Q_DECLARE_METATYPE(CallScope)

void TestCallQuery::scopeHoldsWhateverTheFilterSays_data()
{
    QTest::addColumn<CallScope>("scope");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<qint64>>("cods");
    // The three lists hold departments, extensions and user codes, in that order.
    const CallScope vendas{{QStringLiteral("Vendas")}, {}, {}};
    QTest::newRow("a department's manager") << vendas << ""
                                            << "" << QList<qint64>{2, 3, 4, 7};
    // Scope and filter must both hold. Finanças has calls 5 and 6, none of them in the scope, so
    // asking for it gives nothing instead of widening what is seen.
    QTest::newRow("asking for another department") << vendas << "setor"
                                                   << "Finanças" << QList<qint64>{};
    QTest::newRow("asking for an extension outside") << vendas << "ramal"
                                                     << "2003" << QList<qint64>{};
    QTest::newRow("asking for one inside") << vendas << "ramal"
                                           << "2002" << QList<qint64>{3, 4};
    QTest::newRow("two departments")
        << CallScope{{QStringLiteral("Vendas"), QStringLiteral("Finanças")}, {}, {}} << ""
        << "" << QList<qint64>{2, 3, 4, 5, 6, 7};
    // The lists within a scope add up: extension 2003 brings calls 5 and 6, user code 0043 brings
    // call 3. If both had to hold nothing would be left, as 0043 called only from 2002.
    QTest::newRow("an extension and a user code")
        << CallScope{{}, {QStringLiteral("2003")}, {QStringLiteral("0043")}} << ""
        << "" << QList<qint64>{3, 5, 6};
    // A scope that is set but empty selects nothing, whereas december() sets no scope and sees
    // every call of the period.
    QTest::newRow("nothing given: nothing seen") << CallScope{} << ""
                                                 << "" << QList<qint64>{};
    QTest::newRow("text that could be SQL is a value")
        << CallScope{{}, {QStringLiteral("2001') OR ('1'='1")}, {}} << ""
        << "" << QList<qint64>{};
}

// A person's scope is part of every question the store answers: the rows, the totals and what
// the charts add up.
void TestCallQuery::scopeHoldsWhateverTheFilterSays()
{
    QFETCH(CallScope, scope);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QList<qint64>, cods);
    CallFilter filter = december();
    filter.scope = scope;
    if (field == u"setor")
        filter.setor = value;
    if (field == u"ramal")
        filter.ramal = value;
    CallQuery query(*m_fixture->store, filter);
    // Only the number is compared, because calls 2, 5 and 7 cost the same.
    QCOMPARE(codsOf(query.page(CallQuery::Custo, false, 0, 100)).size(), cods.size());
    QCOMPARE(codsOf(query.page(CallQuery::DataFinal, true, 0, 100)), cods);
    QCOMPARE(query.totals().calls, cods.size());
    // A call belongs to one day and one extension, so each chart's values must add up to the
    // number of calls in scope.
    qint64 perDay = 0;
    for (const auto &[day, calls] : query.callsPerDay())
        perDay += calls;
    QCOMPARE(perDay, cods.size());
    qint64 ranked = 0;
    // The limit of 10 is above the number of extensions in kCalls, so none is cut off and the sum
    // is complete.
    for (const CallQuery::Ranked &extension : query.topExtensions(CallQuery::Measure::Calls, 10))
        ranked += extension.calls;
    QCOMPARE(ranked, cods.size());
    int exported = 0;
    query.forEach([&](const QueriedCall &) { ++exported; });
    QCOMPARE(exported, cods.size());
}

QTEST_GUILESS_MAIN(TestCallQuery)
#include "tst_callquery.moc"
