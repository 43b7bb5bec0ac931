/*
 * Checks the call store from end to end on a throwaway database, on SQLite or, when
 * testingPostgres() holds, on PostgreSQL. A test opens a fresh store, writes through
 * CapturedCalls, ImportedCalls or Directory, and reads back through CallList, CallReports or plain
 * SQL, so that what the classes report is also held against the tables themselves. Tests share no
 * store, so their order does not matter. The migration tests mostly start from today's schema,
 * take away what later versions added, lower the number in Versao_Esquema and close; the next
 * opening then has to bring the store forward without losing rows.
 */
#include "call/callcolumns.h"
#include "call/recordlimit.h"
#include "common/failure.h"
#include "samplecall.h"
#include "store/calllist.h"
#include "store/callreports.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "store/importedcalls.h"
#include "store/storeschema.h"
#include "storefixture.h"

#include <array>
#include <latch>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <thread>
#include <vector>

// The calls store on SQLite: schema, texts cut to their columns, Cod from the store, and the
// journal position stored with the calls.
class TestCallStore : public QObject
{
    Q_OBJECT
private slots:
    void createsFileFolderAndTables();
    void columnsAndTypes();
    // Qt Test runs the _data slot first and then the test of the same name once for each row it
    // made.
    void columnText_data();
    void columnText();
    void storesCallsWithStoreAssignedCod();
    void storesDatesAndTimesAsIsoText();
    void keepsRejectedLinesAndPosition();
    void failedBatchLeavesNothing();
    void otherWritesStillWaitForTheDisk();
    void deleteKeepsOtherCods();
    void reopensExistingStore();
    void refusesNewerSchema();
    void stationsCreatingTheTablesAtOnce();
    void migratesFirstVersionKeepingRows();
    void widensUserCodesKeepingRows();
    void migratesToDirectionsKeepingCosts();
    void migratesToSecretDialling();
    void recordsTheStation();
    void summaryFollowsEveryChange_data();
    void summaryFollowsEveryChange();
};

namespace {

// Gives the first column of the first row as text. A failed query and an empty result both give
// "<error>", so neither can pass for an empty value; a NULL comes back as an empty string.
QString scalar(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("<error>");
    return query.value(0).toString();
}

} // namespace

void TestCallStore::createsFileFolderAndTables()
{
    if (testingPostgres())
        QSKIP("the SQLite file's own layout");
    TemporaryStore fixture;
    fixture.store->open();
    QVERIFY(QFile::exists(fixture.config.database));
    const QStringList tables = fixture.store->database().tables();
    // The table's name is the failure message, so a missing table is named in the output.
    for (const char *table : {"Tbl_Simples", "Usuarios", "Rejeitados", "Posicao_Diario"})
        QVERIFY2(tables.contains(QLatin1String(table)), table);
    // The journal mode belongs to the database file, but synchronous belongs to the connection, so
    // it has to be asked through the store's own connection.
    QCOMPARE(scalar(fixture.store->database(), "PRAGMA journal_mode"), QStringLiteral("wal"));
    // FULL is 2.
    QCOMPARE(scalar(fixture.store->database(), "PRAGMA synchronous"), QStringLiteral("2"));
    // Finds the index by the column list in its stored SQL, not by its name. The match is on the
    // text, so the order of the columns and the spacing between them count.
    QCOMPARE(scalar(fixture.store->database(),
                    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                    "AND sql LIKE '%Cod_Usuario, Data_Final%'"),
             QStringLiteral("1"));
}

void TestCallStore::columnsAndTypes()
{
    TemporaryStore fixture;
    fixture.store->open();
    // PostgreSQL folds unquoted names to lower case, hence 'tbl_simples' and "cod", while the
    // quoted "Duraçao" keeps its capital. data_type does not carry a length, so widths are not
    // compared on this side.
    if (testingPostgres()) {
        QSqlQuery query(fixture.store->database());
        QVERIFY(query.exec("SELECT column_name, data_type, is_identity FROM "
                           "information_schema.columns WHERE table_name = 'tbl_simples' "
                           "ORDER BY ordinal_position"));
        QStringList columns;
        while (query.next()) {
            columns << query.value(0).toString() + u' ' + query.value(1).toString() + u' ' +
                           query.value(2).toString();
        }
        // Only the first six columns are compared on PostgreSQL; the full list with its widths is
        // checked on SQLite.
        QCOMPARE(columns.mid(0, 5),
                 (QStringList{"cod integer YES", "ramal character varying NO",
                              "tronco character varying NO", "data_final date NO",
                              "hora_final time without time zone NO"}));
        QCOMPARE(columns.at(5), QStringLiteral("Duraçao character varying NO"));
        return;
    }
    QSqlQuery query(fixture.store->database());
    QVERIFY(query.exec("PRAGMA table_info(Tbl_Simples)"));
    QStringList columns;
    // In a row of table_info, field 1 is the column's name and field 2 its type as declared.
    while (query.next())
        columns << query.value(1).toString() + u' ' + query.value(2).toString();
    // The whole list is compared in order, so a column added to the schema needs its entry here at
    // the same place.
    QCOMPARE(columns, (QStringList{"Cod INTEGER",
                                   "Ramal VARCHAR(20)",
                                   "Tronco VARCHAR(5)",
                                   "Data_Final DATE",
                                   "Hora_Final TIME",
                                   QStringLiteral("Duraçao VARCHAR(8)"),
                                   "Numero_Disc VARCHAR(20)",
                                   "Cod_Usuario VARCHAR(20)",
                                   "Tipo_Chamada VARCHAR(1)",
                                   "Estacao VARCHAR(64)",
                                   "Classe VARCHAR(10)",
                                   "Custo BIGINT",
                                   "Segundos INTEGER",
                                   "Direcao VARCHAR(1)",
                                   "Atendida INTEGER",
                                   "Toque INTEGER",
                                   "Secreta INTEGER",
                                   "Chave_Chamada VARCHAR(64)",
                                   "Perna INTEGER",
                                   "Numero_Contato VARCHAR(20)"}));
}

void TestCallStore::columnText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("stored");

    QTest::newRow("fits") << "2001" << 7 << "2001";
    QTest::newRow("cut to size") << "123456789" << 7 << "1234567";
    // 24 characters against a size of 20: the last four are dropped.
    QTest::newRow("an extension as long as a number")
        << "551133334444555566667777" << 20 << "55113333444455556666";
    // A NUL ends the text even where there is room for more: "12", NUL, "34" would fit in 7 but
    // gives "12".
    QTest::newRow("cut at NUL") << QString(QStringLiteral("12") + QChar(u'\0') + "34") << 7 << "12";
    QTest::newRow("NUL first") << QString(QChar(u'\0') + QStringLiteral("34")) << 7 << "";
    // The size cuts before the NUL is reached, so the result is the plain cut of two characters.
    QTest::newRow("NUL after the size")
        << QString(QStringLiteral("1234") + QChar(u'\0')) << 2 << "12";
}

void TestCallStore::columnText()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QString, stored);
    // The :: picks the free function; inside the class the plain name means this test slot.
    QCOMPARE(::columnText(text, size), stored);

    // And the same through a stored row.
    TemporaryStore fixture;
    fixture.store->open();
    // The text goes in as the extension, whose column holds 20 characters, so the row's own size
    // plays no part from here on: "123456789" is stored whole although the check above cuts it to
    // 7.
    CallRow row = sampleCall(text);
    CapturedCalls(*fixture.store)
        .storeCaptured({row}, {QStringLiteral("2026-12-15.raw"), 66}, "estacao");
    const QList<CallRow> rows = CallList(*fixture.store).callsAfter(0, 10);
    QCOMPARE(rows.size(), 1);
    // A text that starts with NUL is stored as empty. QString compares null and empty as equal, so
    // the check holds whichever of the two is read back.
    QCOMPARE(rows.first().ramal, ::columnText(text, 20));
}

void TestCallStore::storesCallsWithStoreAssignedCod()
{
    TemporaryStore fixture;
    fixture.store->open();
    CallRow withCod = sampleCall("1");
    withCod.cod = 999; // never ours to choose
    const QList<qint64> first =
        CapturedCalls(*fixture.store)
            .storeCaptured({withCod, sampleCall("2")}, {"a.raw", 1}, "estacao");
    const QList<qint64> second =
        CapturedCalls(*fixture.store).storeCaptured({sampleCall("3")}, {"a.raw", 2}, "estacao");
    // The returned Cods follow the order of the batch and go on across batches: 1 and 2 for the
    // first, 3 for the second, with the 999 ignored.
    QCOMPARE(first, (QList<qint64>{1, 2}));
    QCOMPARE(second, (QList<qint64>{3}));
    QCOMPARE(CallList(*fixture.store).countCalls(), 3);
    // The first argument is an exclusive lower bound: after Cod 1 come Cods 2 and 3.
    const QList<CallRow> rows = CallList(*fixture.store).callsAfter(1, 10);
    QCOMPARE(rows.size(), 2);
    // Compares the whole row and not just its extension, so a field that is lost or changed on its
    // way through the database shows here. Only Cod differs from what was handed in.
    CallRow expected = sampleCall("2");
    expected.cod = 2;
    QCOMPARE(rows.first(), expected);
}

void TestCallStore::storesDatesAndTimesAsIsoText()
{
    if (testingPostgres())
        QSKIP("the SQLite file's own layout");
    TemporaryStore fixture;
    fixture.store->open();
    // One time in whole seconds and one with milliseconds, since the two are written differently.
    CapturedCalls(*fixture.store)
        .storeCaptured({sampleCall("1", QTime(9, 5, 7)), sampleCall("2", QTime(23, 59, 59, 250))},
                       {"a.raw", 1}, "estacao");
    QSqlQuery query(fixture.store->database());
    // typeof() shows how the value is really held. A DATE column in SQLite has numeric affinity
    // and would keep a number as a number, so the declared type alone proves nothing.
    QVERIFY(query.exec("SELECT Data_Final, Hora_Final, typeof(Data_Final) FROM Tbl_Simples"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), "2026-12-15");
    QCOMPARE(query.value(1).toString(), "09:05:07");
    QCOMPARE(query.value(2).toString(), "text");
    QVERIFY(query.next());
    // Milliseconds are written only where there are some: 09:05:07 above has no fraction, this one
    // ends in .250. The next check reads the same text back into an equal QTime.
    QCOMPARE(query.value(1).toString(), "23:59:59.250");
    QCOMPARE(CallList(*fixture.store).callsAfter(1, 1).first().horaFinal, QTime(23, 59, 59, 250));
    // ISO dates sort as text in the order of the calendar, which is what lets BETWEEN work on
    // them. Both ends are included, so a range of one day finds both calls.
    QCOMPARE(scalar(fixture.store->database(),
                    "SELECT COUNT(*) FROM Tbl_Simples WHERE Data_Final BETWEEN '2026-12-15' AND "
                    "'2026-12-15'"),
             "2");
}

void TestCallStore::keepsRejectedLinesAndPosition()
{
    TemporaryStore fixture;
    fixture.store->open();
    // A station that has stored nothing yet gets a default position, not an error.
    QCOMPARE(CapturedCalls(*fixture.store).journalPosition("estacao"), JournalPosition());
    // The half second is there on purpose: the time of receipt must come back with its
    // milliseconds.
    const QDateTime received(QDate(2026, 12, 15), QTime(8, 0, 1, 500));
    const QString withNul = QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd");
    // A batch may mix rejected lines and calls; they are stored together with the one position
    // they lead up to.
    CapturedCalls(*fixture.store)
        .storeCaptured({RejectedLine{received, withNul, "Comprimento 5"}, sampleCall("1")},
                       {"2026-12-15.raw", 72}, "estacao");
    // The new position replaces the station's earlier one although its offset is smaller, 66 after
    // 72, because it lies in another file.
    CapturedCalls(*fixture.store)
        .storeCaptured({sampleCall("2")}, {"2026-12-16.raw", 66}, "estacao");
    // Positions are kept per station. This one is in the same file at a lower offset and must
    // leave the position of "estacao" as it was.
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("3")}, {"2026-12-16.raw", 10}, "outra");

    QCOMPARE(CapturedCalls(*fixture.store).journalPosition("estacao"),
             (JournalPosition{"2026-12-16.raw", 66}));
    QCOMPARE(CapturedCalls(*fixture.store).journalPosition("outra"),
             (JournalPosition{"2026-12-16.raw", 10}));
    const QList<RejectedLine> rejected = CapturedCalls(*fixture.store).rejectedLines();
    QCOMPARE(rejected.size(), 1);
    QCOMPARE(rejected.first().received, received);
    // The NUL is kept visible as the symbol ␀ instead of ending the text, unlike in a call's
    // columns, where columnText() cuts there.
    QCOMPARE(rejected.first().line, QStringLiteral("ab␀cd"));
    QCOMPARE(rejected.first().reason, "Comprimento 5");
}

// A batch is all or nothing: when storing fails, neither its calls nor its journal position may
// remain. A position that moved on without its calls would make them look stored already.
void TestCallStore::failedBatchLeavesNothing()
{
    TemporaryStore fixture(100);
    fixture.store->open();
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("1")}, {"a.raw", 66}, "estacao");

    {
        // While this lock is held the batch cannot be written and storeCaptured() throws. The
        // block ends the lock before the store is used again below.
        StoreLock lock(fixture.config);
        QVERIFY_THROWS_EXCEPTION(Failure, CapturedCalls(*fixture.store)
                                              .storeCaptured({sampleCall("2"), sampleCall("3")},
                                                             {"a.raw", 198}, "estacao"));
    }

    // Still the state of the first batch: one call, and position 66 instead of 198.
    QCOMPARE(CallList(*fixture.store).countCalls(), 1);
    QCOMPARE(CapturedCalls(*fixture.store).journalPosition("estacao"),
             (JournalPosition{"a.raw", 66}));
    // The same store object takes the next batch after the failure, so an error does not leave it
    // unusable.
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("2")}, {"a.raw", 132}, "estacao");
    QCOMPARE(CallList(*fixture.store).countCalls(), 2);
}

// Capture's commits of journaled lines do not wait for the disk; whatever the connection writes
// next does, the batch stored or failed.
void TestCallStore::otherWritesStillWaitForTheDisk()
{
    if (testingPostgres())
        QSKIP("SQLite's own setting");
    TemporaryStore fixture(100);
    fixture.store->open();
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("1")}, {"a.raw", 66}, "estacao");
    // FULL is 2.
    QCOMPARE(scalar(fixture.store->database(), "PRAGMA synchronous"), QStringLiteral("2"));
    {
        // The second batch fails under the lock, which takes the connection through the error path
        // before the setting is read again.
        StoreLock lock(fixture.config);
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 CapturedCalls(*fixture.store)
                                     .storeCaptured({sampleCall("2")}, {"a.raw", 132}, "estacao"));
    }
    fixture.store->open();
    QCOMPARE(scalar(fixture.store->database(), "PRAGMA synchronous"), QStringLiteral("2"));
}

void TestCallStore::deleteKeepsOtherCods()
{
    TemporaryStore fixture;
    fixture.store->open();
    CapturedCalls(*fixture.store)
        .storeCaptured({sampleCall("1"), sampleCall("2"), sampleCall("3")}, {"a.raw", 1},
                       "estacao");
    // Removing the middle call leaves a gap: the calls around it keep the numbers 1 and 3.
    CallList(*fixture.store).deleteCall(2);
    QList<qint64> cods;
    for (const CallRow &row : CallList(*fixture.store).callsAfter(0, 10))
        cods << row.cod;
    QCOMPARE(cods, (QList<qint64>{1, 3}));
    // The next call does not reuse a deleted Cod.
    CallList(*fixture.store).deleteCall(3);
    // Deleting the highest Cod is the telling case: a plain INTEGER PRIMARY KEY in SQLite takes
    // the largest number present plus one and would hand out 3 again.
    QCOMPARE(
        CapturedCalls(*fixture.store).storeCaptured({sampleCall("4")}, {"a.raw", 2}, "estacao"),
        QList<qint64>{4});
}

void TestCallStore::reopensExistingStore()
{
    TemporaryStore fixture;
    fixture.store->open();
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("1")}, {"a.raw", 1}, "estacao");
    // Ends the first store and its connection before another one opens the same database. The
    // fixture itself stays, since its configuration and folder are still needed.
    fixture.store.reset();
    CallStore again(fixture.config, TemporaryStore::connectionName());
    again.open();
    QCOMPARE(CallList(again).countCalls(), 1);
    QCOMPARE(CapturedCalls(again).journalPosition("estacao"), (JournalPosition{"a.raw", 1}));
}

void TestCallStore::refusesNewerSchema()
{
    TemporaryStore fixture;
    fixture.store->open();
    // Passes the store off as one written by a later program, by raising the recorded version
    // above any this code knows.
    QSqlQuery(fixture.store->database()).exec("UPDATE Versao_Esquema SET Versao = 99");
    fixture.store.reset();
    CallStore again(fixture.config, TemporaryStore::connectionName());
    // Caught by hand because the message matters too: it has to tell the user that the store is
    // newer.
    try {
        again.open();
        QFAIL("a newer schema was accepted");
    } catch (const Failure &error) {
        QVERIFY2(error.message().contains("mais nova"), qPrintable(error.message()));
    }
    // After a refusal the store must count as closed, so that nothing goes on to write into a
    // schema it does not know.
    QVERIFY(!again.isOpen());
}

// Several stations may start on an empty database at the same moment. Four threads, each with a
// store and connection of its own, open it together; all must succeed, and the schema must come
// out as if one had made it.
void TestCallStore::stationsCreatingTheTablesAtOnce()
{
    QTemporaryDir folder;
    const StoreConfig config = testStoreConfig(folder);
    constexpr int kStations = 4;
    std::latch ready(kStations);
    // Each thread writes only to its own element, so no lock is needed. Failures are collected
    // here and checked after the join, because a QVERIFY inside a thread would merely return from
    // the lambda.
    std::array<QString, kStations> failures;
    std::vector<std::thread> stations;
    for (int station = 0; station < kStations; ++station) {
        // The station number is captured by copy, as the loop goes on changing it, and the
        // connection's name is made here before the thread starts. The store is built inside the
        // thread because a Qt SQL connection may be used only from the thread that created it.
        stations.emplace_back([&, station, name = TemporaryStore::connectionName()] {
            CallStore store(config, name);
            // Holds each thread until all four have their store, so that the calls to open() fall
            // as close together as possible.
            ready.arrive_and_wait();
            try {
                store.open();
            } catch (const Failure &error) {
                failures[station] = error.message();
            }
        });
    }
    // The threads use config, ready and failures by reference, so they must end before those are
    // read or go out of scope.
    for (std::thread &station : stations)
        station.join();
    for (const QString &failure : failures)
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    CallStore store(config, TemporaryStore::connectionName());
    store.open();
    QSqlQuery versions(store.database());
    QVERIFY(versions.exec("SELECT COUNT(*), MAX(Versao) FROM Versao_Esquema") && versions.next());
    // One row proves that the stations did not each record a version of their own.
    QCOMPARE(versions.value(0).toInt(), 1);
    QCOMPARE(versions.value(1).toInt(), StoreSchema::kVersion);
}

// Builds the first version's tables by hand through a separate connection, since the store's own
// open() would create today's schema. Opening the store then has to run the steps of all versions
// in between.
void TestCallStore::migratesFirstVersionKeepingRows()
{
    if (testingPostgres())
        QSKIP("stores of the first version were SQLite files");
    TemporaryStore fixture;
    // SQLite creates a missing file but not a missing folder, and the store has not been opened
    // yet to make one.
    QDir().mkpath(QFileInfo(fixture.config.database).absolutePath());
    {
        // The block lets db and query go before removeDatabase(), which Qt requires: a connection
        // still referred to at that point is reported as in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "first-version");
        db.setDatabaseName(fixture.config.database);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Run in order, tables before their rows. The count in Contagem_Chamadas is set to 1 by
        // hand to match the single call inserted at the end, as nothing here counts it.
        for (const char *statement :
             {"CREATE TABLE Tbl_Simples (Cod INTEGER PRIMARY KEY AUTOINCREMENT, Ramal "
              "VARCHAR(7), Tronco VARCHAR(5), Data_Final DATE, Hora_Final TIME, \"Duraçao\" "
              "VARCHAR(8), Numero_Disc VARCHAR(20), Cod_Usuario VARCHAR(4), Tipo_Chamada "
              "VARCHAR(1))",
              "CREATE TABLE Usuarios (Usuario VARCHAR(20), Nome VARCHAR(20), Setor VARCHAR(20))",
              "CREATE TABLE Rejeitados (Cod INTEGER PRIMARY KEY AUTOINCREMENT, Recebido TEXT, "
              "Linha TEXT, Motivo TEXT)",
              "CREATE TABLE Posicao_Diario (Estacao VARCHAR(64) PRIMARY KEY, Arquivo "
              "VARCHAR(64), Deslocamento BIGINT)",
              "CREATE TABLE Contagem_Chamadas (Linhas BIGINT NOT NULL)",
              "INSERT INTO Contagem_Chamadas VALUES (1)",
              "CREATE TABLE Versao_Esquema (Versao INTEGER)",
              "INSERT INTO Versao_Esquema VALUES (1)",
              "INSERT INTO Tbl_Simples (Ramal, Data_Final, Hora_Final, \"Duraçao\") VALUES "
              "('2001', '2026-12-15', '10:00:00', '0:01:05')"})
            QVERIFY2(query.exec(QString::fromUtf8(statement)), statement);
        db.close();
    }
    QSqlDatabase::removeDatabase("first-version");

    // The old call's duration '0:01:05' has to become 1 * 60 + 5 = 65 in Segundos, a column the
    // tables above do not have.
    fixture.store->open();
    QCOMPARE(CallList(*fixture.store).countCalls(), 1);
    QCOMPARE(CallList(*fixture.store).callsAfter(0, 1).first().ramal, "2001");
    // Estacao is not in the old table either, so storing and reading it shows that the column was
    // added. The old call holds Cod 1, which makes this one Cod 2.
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("2002")}, {"a.raw", 1}, "pc2");
    QCOMPARE(scalar(fixture.store->database(), "SELECT Estacao FROM Tbl_Simples WHERE Cod = 2"),
             "pc2");
    QCOMPARE(scalar(fixture.store->database(), "SELECT MAX(Versao) FROM Versao_Esquema"),
             QString::number(StoreSchema::kVersion));
    // Every later version's steps ran too: the old call has its seconds, the extensions can be
    // kept.
    QCOMPARE(scalar(fixture.store->database(), "SELECT Segundos FROM Tbl_Simples WHERE Cod = 1"),
             "65");
    Directory(*fixture.store, Directory::Kind::Extensions).add({"2001", "Recepção", ""});
}

// Takes away what a purge as a job added to the schema, as a store from before it.
static void dropPurgeJobs(QSqlQuery &old)
{
    // A failed QVERIFY marks the test as failed but returns only from this helper; the calling
    // test runs on.
    for (const char *column : {"Estado", "Tamanho", "Ultimo_Cod"})
        QVERIFY(old.exec(QStringLiteral("ALTER TABLE Expurgos DROP COLUMN %1").arg(column)));
}

// Takes away what the calls' summary added to the schema, as a store from before it.
static void dropCallSummary(QSqlQuery &old)
{
    QVERIFY(dropLegSummary(old));
    // PostgreSQL has one trigger for each summary. SQLite has one for each kind of change, with
    // names such as Tbl_Simples_Detalhe_Exclusao.
    for (const char *summary : {"Detalhe", "Horas"}) {
        if (testingPostgres()) {
            QVERIFY(old.exec(QStringLiteral("DROP TRIGGER Tbl_Simples_%1 ON Tbl_Simples")
                                 .arg(QLatin1String(summary))));
            continue;
        }
        for (const char *change : {"Exclusao", "Alteracao"})
            QVERIFY(old.exec(QStringLiteral("DROP TRIGGER Tbl_Simples_%1_%2")
                                 .arg(QLatin1String(summary), QLatin1String(change))));
    }
    // The tables go last: a trigger left behind would make the next change to a call fail for want
    // of its table.
    QVERIFY(old.exec("DROP TABLE Resumo_Chamadas"));
    QVERIFY(old.exec("DROP TABLE Resumo_Horas"));
}

void TestCallStore::widensUserCodesKeepingRows()
{
    TemporaryStore fixture;
    fixture.store->open();
    CallRow before = sampleCall("2001");
    // Four characters, the most the old column holds, with leading zeros that would be lost if the
    // code were ever treated as a number.
    before.codUsuario = QStringLiteral("0042");
    CapturedCalls(*fixture.store).storeCaptured({before}, {}, "pc1");
    // A store of the version before: user codes of four characters.
    QSqlQuery old(fixture.store->database());
    // Has to come before the columns are dropped: SQLite refuses to drop a column that a trigger
    // names, and PostgreSQL one that a trigger depends on.
    dropCallSummary(old);
    dropPurgeJobs(old);
    // Only PostgreSQL enforces the length of a VARCHAR. SQLite takes longer text whatever the type
    // says, so there is nothing to narrow there.
    if (testingPostgres())
        QVERIFY(old.exec("ALTER TABLE Tbl_Simples ALTER COLUMN Cod_Usuario TYPE VARCHAR(4)"));
    QVERIFY(dropColumnsAfter18(old));
    QVERIFY(old.exec("UPDATE Versao_Esquema SET Versao = 6"));
    for (const char *column : {"Direcao", "Atendida", "Toque", "Secreta"})
        QVERIFY(old.exec(QStringLiteral("ALTER TABLE Tbl_Simples DROP COLUMN %1").arg(column)));
    // Closing matters: the lowered version is looked at when the store is opened again, and that
    // is what starts the migration.
    fixture.store->close();

    fixture.store->open();
    Directory(*fixture.store, Directory::Kind::Users).add({"123456", "Ana", "Vendas"});
    CallRow after = sampleCall("2002");
    after.codUsuario = QStringLiteral("123456");
    // Puts both calls on the same day, so that the report below can tell them apart by user code
    // alone.
    after.dataFinal = before.dataFinal;
    CapturedCalls(*fixture.store).storeCaptured({after}, {}, "pc1");
    const auto rows = CallReports(*fixture.store, RegionalSettings())
                          .callsByCode(after.dataFinal, after.dataFinal, "123456");
    QVERIFY(rows->next());
    QCOMPARE(rows->value("Cod_Usuario"), "123456");
    QCOMPARE(rows->value("Nome"), "Ana");
    QVERIFY(!rows->next());
    QCOMPARE(CallList(*fixture.store).callsAfter(0, 1).first().codUsuario, "0042");
}

void TestCallStore::migratesToDirectionsKeepingCosts()
{
    TemporaryStore fixture;
    fixture.store->open();
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("2001")}, {}, "pc1");
    // A store of version 7: a priced call, no directions, extensions of seven characters.
    QSqlQuery old(fixture.store->database());
    // Prices the call by plain SQL, so that there is a class and a cost which the migration could
    // lose.
    QVERIFY(old.exec("UPDATE Tbl_Simples SET Classe = 'LOCAL', Custo = 1234"));
    dropCallSummary(old);
    dropPurgeJobs(old);
    for (const char *column : {"Direcao", "Atendida", "Toque", "Secreta"})
        QVERIFY(old.exec(QStringLiteral("ALTER TABLE Tbl_Simples DROP COLUMN %1").arg(column)));
    if (testingPostgres())
        QVERIFY(old.exec("ALTER TABLE Tbl_Simples ALTER COLUMN Ramal TYPE VARCHAR(7)"));
    QVERIFY(dropColumnsAfter18(old));
    QVERIFY(old.exec("UPDATE Versao_Esquema SET Versao = 7"));
    fixture.store->close();

    fixture.store->open();
    // Twelve characters, more than the seven of the old extension column, so it also shows that
    // the column was widened.
    CallRow incoming = sampleCall("551133334444");
    incoming.direcao = QStringLiteral("E");
    incoming.atendida = false;
    incoming.toque = 25;
    CapturedCalls(*fixture.store).storeCaptured({incoming}, {}, "pc1");
    QSqlQuery rows(fixture.store->database());
    QVERIFY(rows.exec("SELECT Ramal, Classe, Custo, Direcao, Atendida, Toque FROM Tbl_Simples "
                      "ORDER BY Cod"));
    QStringList found;
    while (rows.next()) {
        QStringList values;
        for (int column = 0; column < 6; ++column)
            values << (rows.value(column).isNull() ? "-" : rows.value(column).toString());
        found << values.join(u'|');
    }
    // The old call keeps its class and cost and has NULL for what was never recorded. The new one
    // is stored as ENTRADA at cost 0, though the test gave it only a direction, and its false
    // answer is a 0, not NULL.
    QCOMPARE(found, (QStringList{"2001|LOCAL|1234|-|-|-", "551133334444|ENTRADA|0|E|0|25"}));
}

void TestCallStore::migratesToSecretDialling()
{
    TemporaryStore fixture;
    fixture.store->open();
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("2001")}, {}, "pc1");
    // A store of version 14: calls with their directions, none said to be dialled in secret.
    QSqlQuery old(fixture.store->database());
    // The summaries stay in place here, unlike in the tests for versions 6 and 7: only what came
    // after version 14 is taken away.
    QVERIFY(old.exec("ALTER TABLE Tbl_Simples DROP COLUMN Secreta"));
    dropPurgeJobs(old);
    QVERIFY(dropColumnsAfter18(old));
    QVERIFY(old.exec("UPDATE Versao_Esquema SET Versao = 14"));
    fixture.store->close();

    fixture.store->open();
    // One call dialled in secret and one that was not, to be told apart from the old call, where
    // it is unknown: 1, 0 and NULL.
    CallRow secret = sampleCall("2002");
    secret.numeroDisc = QStringLiteral("86629144");
    secret.secreta = true;
    CallRow plain = sampleCall("2003");
    plain.secreta = false;
    CapturedCalls(*fixture.store).storeCaptured({secret, plain}, {}, "pc1");
    QSqlQuery rows(fixture.store->database());
    QVERIFY(rows.exec("SELECT Ramal, Numero_Disc, Secreta FROM Tbl_Simples ORDER BY Cod"));
    QStringList found;
    while (rows.next()) {
        QStringList values;
        for (int column = 0; column < 3; ++column)
            values << (rows.value(column).isNull() ? "-" : rows.value(column).toString());
        found << values.join(u'|');
    }
    QCOMPARE(found.mid(1), (QStringList{"2002|86629144|1", "2003|" + plain.numeroDisc + "|0"}));
    // The call stored before: nobody read it from its record.
    QCOMPARE(found.first().section(u'|', 2), QStringLiteral("-"));
    QCOMPARE(scalar(fixture.store->database(), "SELECT MAX(Versao) FROM Versao_Esquema"),
             QString::number(StoreSchema::kVersion));
}

void TestCallStore::recordsTheStation()
{
    TemporaryStore fixture;
    fixture.store->open();
    // The station is written with calls and rejected lines alike, so the batch holds one of each.
    CapturedCalls(*fixture.store)
        .storeCaptured({sampleCall("1"), RejectedLine{QDateTime::currentDateTime(), "x", "y"}},
                       {"a.raw", 1}, "central-norte");
    QCOMPARE(scalar(fixture.store->database(), "SELECT Estacao FROM Tbl_Simples"), "central-norte");
    QCOMPARE(scalar(fixture.store->database(), "SELECT Estacao FROM Rejeitados"), "central-norte");
    // A rejected line as long as a record may be, of text that does not compress, is kept and
    // found again by a replay.
    QString noise;
    // A fixed seed gives the same text on every run. The 32-bit product wraps, as unsigned numbers
    // may, and the upper bits choose one of the 94 characters from '!' to '~'. From seed 1 comes
    // 1103527590; shifted by 16 that is 16838, which leaves 12 over 94 and gives '-'.
    for (quint32 seed = 1; noise.size() < kMaxRecordLength;) {
        seed = seed * 1103515245u + 12345u;
        noise += QChar(u'!' + (seed >> 16) % 94);
    }
    const RejectedLine longest{QDateTime::currentDateTime(), noise, "y"};
    CapturedCalls calls(*fixture.store);
    // Asked before storing as well, so that the later yes can only come from the stored line.
    QVERIFY(!calls.holds(longest, "central-norte"));
    calls.storeCaptured({longest}, {}, "central-norte");
    QVERIFY(calls.holds(longest, "central-norte"));
    // The same line from another station is not a repeat: holds() compares the station too.
    QVERIFY(!calls.holds(longest, "central-sul"));
}

// Puts back what a store of version 16 had: triggers that added each inserted call to the
// summaries, the count and the numbers' index, which now would add it a second time.
static void addCallsByTrigger(CallStore &store)
{
    QSqlQuery old(store.database());
    if (testingPostgres()) {
        // Replaces today's triggers with ones that fire on INSERT as well; the functions they run
        // are already in the opened store.
        QVERIFY(old.exec("CREATE OR REPLACE TRIGGER Tbl_Simples_Conta AFTER INSERT OR DELETE ON "
                         "Tbl_Simples FOR EACH ROW EXECUTE FUNCTION Conta_Chamadas()"));
        QVERIFY(old.exec("CREATE OR REPLACE TRIGGER Tbl_Simples_Horas AFTER INSERT OR DELETE OR "
                         "UPDATE OF Data_Final, Hora_Final, Direcao ON Tbl_Simples FOR EACH ROW "
                         "EXECUTE FUNCTION Resume_Horas()"));
    } else {
        // Each text is a trigger's name and body without the "CREATE TRIGGER Tbl_Simples_" before
        // and the "; END" after, added below. The one on Resumo_Chamadas has no WHERE and adds to
        // every row, so if the migration left it in place the summary would come out plainly
        // wrong.
        for (const char *trigger :
             {"Conta_Insercao AFTER INSERT ON Tbl_Simples BEGIN UPDATE Contagem_Chamadas SET "
              "Linhas = Linhas + 1",
              "Detalhe_Insercao AFTER INSERT ON Tbl_Simples BEGIN UPDATE Resumo_Chamadas SET "
              "Chamadas = Chamadas + 1",
              "Numeros_Insercao AFTER INSERT ON Tbl_Simples BEGIN INSERT INTO Numeros_Discados "
              "(rowid, Numero_Disc) VALUES (NEW.Cod, NEW.Numero_Disc)"})
            QVERIFY(old.exec(
                QStringLiteral("CREATE TRIGGER Tbl_Simples_%1; END").arg(QLatin1String(trigger))));
    }
    QVERIFY(dropColumnsAfter18(old));
    QVERIFY(old.exec("UPDATE Versao_Esquema SET Versao = 16"));
    // Leaves the store closed and marked as version 16. The test goes straight on to storing
    // calls, without an open() of its own.
    store.close();
}

void TestCallStore::summaryFollowsEveryChange_data()
{
    // The arrival chooses the way the same twelve calls get in; the changes and checks after that
    // are the same for all rows.
    QTest::addColumn<QString>("arrival");
    QTest::newRow("captured at once") << "captured";
    QTest::newRow("captured in three batches") << "batches";
    QTest::newRow("imported") << "imported";
    QTest::newRow("into a store of version 16") << "version 16";
}

// The calls' summary, which the panel and the charts read, against the calls themselves after
// calls arrive (with and without user code, class, direction and answer), are priced again,
// move to another extension and day, and are deleted; the calls' count and the numbers' index
// too.
void TestCallStore::summaryFollowsEveryChange()
{
    QFETCH(QString, arrival);
    TemporaryStore fixture;
    fixture.store->open();
    if (arrival == "version 16")
        addCallsByTrigger(*fixture.store);
    // The same calls in two forms: captured ones get their Cod from the store, imported ones bring
    // theirs. Both end up as Cods 1 to 12, so the statements further down hit the same calls
    // either way.
    std::vector<CaptureOutcome> calls;
    std::vector<CallRow> imported;
    for (int i = 0; i < 12; ++i) {
        // The remainders by 3, 4 and 5 run out of step, which spreads the calls over different
        // mixes of extension, hour, user code and direction. Index 0 and every third after it get
        // 2002, the others 2001.
        CallRow call = sampleCall(i % 3 ? QStringLiteral("2001") : QStringLiteral("2002"),
                                  QTime(8 + i % 4, 30));
        call.codUsuario = i % 4 ? QStringLiteral("0042") : QString();
        call.direcao = i % 5 ? QString() : QStringLiteral("E");
        // Odd calls get an answer, false for indexes 3 and 9; even ones keep what sampleCall()
        // gave them.
        if (i % 2)
            call.atendida = i % 3 != 0;
        calls.push_back(call);
        // Set after the copy into calls, so the captured form does not carry a Cod.
        call.cod = i + 1;
        imported.push_back(call);
    }
    if (arrival == "imported") {
        ImportedCalls(*fixture.store, QStringLiteral("antigo"), QStringLiteral("pc1"))
            .store(imported, 12);
    } else if (arrival == "batches") {
        // Half-open ranges of 1, 6 and 5 calls. Later batches meet groups that are already in the
        // summary, which must be added to and not replaced or doubled.
        for (const auto &[from, to] : {std::pair{0, 1}, {1, 7}, {7, 12}}) {
            CapturedCalls(*fixture.store)
                .storeCaptured({calls.begin() + from, calls.begin() + to}, {},
                               QStringLiteral("pc1"));
        }
    } else {
        CapturedCalls(*fixture.store).storeCaptured(calls, {}, QStringLiteral("pc1"));
    }
    QSqlQuery change(fixture.store->database());
    // Plain SQL, past the store's classes, so the database itself has to keep the summaries right.
    // The changes touch the fields calls are grouped by as well as the sums. A cost of 1000 * Cod
    // differs for each call, so counting the wrong one shows.
    for (const char *statement :
         {"UPDATE Tbl_Simples SET Classe = 'LOCAL', Custo = 1000 * Cod",
          "UPDATE Tbl_Simples SET Ramal = '2003', Data_Final = '2026-12-16' WHERE Cod IN (2, 5)",
          "UPDATE Tbl_Simples SET Atendida = 1 WHERE Cod = 3",
          "DELETE FROM Tbl_Simples WHERE Cod IN (1, 7)"})
        QVERIFY2(change.exec(QString::fromLatin1(statement)), statement);

    // The summary holds '' where a call has NULL, and 'S' where it has no direction. The calls are
    // grouped by the same values, or the two lists could not match.
    const QString key = QStringLiteral(
        "Data_Final, COALESCE(Ramal, ''), COALESCE(Cod_Usuario, ''), COALESCE(Classe, ''), "
        "COALESCE(Estacao, ''), COALESCE(Direcao, 'S')");
    // A failed query gives its error text as the only row, so the comparison shows what went
    // wrong.
    auto rows = [&](const QString &sql) {
        QSqlQuery query(fixture.store->database());
        QStringList found;
        if (!query.exec(sql))
            return QStringList{query.lastError().text()};
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i).toString();
            found << row.join(u';');
        }
        return found;
    };
    const QStringList fromCalls =
        rows(QStringLiteral("SELECT %1, COUNT(*), SUM(CASE WHEN Atendida = 0 THEN 1 ELSE 0 END), "
                            "SUM(Segundos), SUM(Custo) FROM Tbl_Simples GROUP BY %1 ORDER BY %1")
                 .arg(key));
    // A group whose calls have all left may stay behind with a count of 0, such as one emptied by
    // the new class. Grouping the calls never yields such a row, so it is left out here.
    const QStringList summary = rows(QStringLiteral(
        "SELECT Data_Final, Ramal, Cod_Usuario, Classe, Estacao, Direcao, Chamadas, "
        "Nao_Atendidas, Segundos, Custo FROM Resumo_Chamadas WHERE Chamadas > 0 ORDER BY "
        "Data_Final, Ramal, Cod_Usuario, Classe, Estacao, Direcao"));
    QCOMPARE(summary, fromCalls);
    // Guards against two lists that agree because both are empty or broken. Two groups are on the
    // 16th, for Cods 2 and 5. On the 15th, 2001 has three: Cods 3, 8 and 12, Cods 6 and 11
    // incoming, and Cod 9 without a user code. 2002 has one, Cods 4 and 10.
    QCOMPARE(fromCalls.size(), 6);
    // The same comparison for the summary by hour. hourOf() supplies the SQL that takes the hour
    // from a time in the database's own dialect.
    QCOMPARE(rows(QStringLiteral("SELECT Data_Final, Hora, Direcao, Chamadas FROM Resumo_Horas "
                                 "WHERE Chamadas > 0 ORDER BY Data_Final, Hora, Direcao")),
             rows(QStringLiteral("SELECT Data_Final, %1, COALESCE(Direcao, 'S'), COUNT(*) FROM "
                                 "Tbl_Simples GROUP BY Data_Final, %1, COALESCE(Direcao, 'S') "
                                 "ORDER BY Data_Final, %1, COALESCE(Direcao, 'S')")
                      .arg(fixture.store->dialect().hourOf(QStringLiteral("Hora_Final")))));
    // Twelve calls arrived and Cods 1 and 7 were deleted.
    QCOMPARE(CallList(*fixture.store).countCalls(), 10);
    // The numbers' index is checked on SQLite only. The same pattern is counted in the index and
    // in the calls, so a deleted call left in the index, or a call entered twice, would show.
    if (!testingPostgres()) {
        QCOMPARE(rows("SELECT COUNT(*) FROM Numeros_Discados WHERE Numero_Disc LIKE '%0123%'"),
                 rows("SELECT COUNT(*) FROM Tbl_Simples WHERE Numero_Disc LIKE '%0123%'"));
    }
}

// Runs without a graphical interface. The .moc file is included below because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCallStore)
#include "tst_callstore.moc"
