/*
 * Takes a new store back to version 18 with SQL, opens it again and compares its calls and
 * summaries, then prices the calls left without a price. The other test fills a separate store and
 * reads SQLite's plan for each lookup without running it. everyCall() turns the table into text so
 * that two moments can be compared, and an empty answer from summaryDisagreement() means the
 * summaries agree with the calls.
 */
#include "samplecall.h"
#include "store/callrating.h"
#include "store/capturedcalls.h"
#include "store/storeschema.h"
#include "storefixture.h"
#include "summarycheck.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

// A store of version 18 opened by this version: every call and its summaries kept, the calls
// table's indexes cut to those its questions read; and each lookup the store makes by those
// columns still searched through an index, never by reading every call.
class TestIndexMigration : public QObject
{
    Q_OBJECT
private slots:
    void migratesVersion18KeepingCallsAndSummaries();
    void lookupsSearchAnIndex_data();
    void lookupsSearchAnIndex();
};

namespace {

// Every column of every call, in Cod order.
QStringList everyCall(CallStore &store)
{
    QSqlQuery query(store.database());
    // A failed query gives its error text as the only entry, so the comparison that follows fails
    // and shows it.
    if (!query.exec(QStringLiteral("SELECT * FROM Tbl_Simples ORDER BY Cod")))
        return {query.lastError().text()};
    QStringList calls;
    while (query.next()) {
        QStringList values;
        // NULL is written as "-" because toString() would make it look the same as an empty text.
        // No value may contain '|', since the migration test counts these separators to cut off
        // the later columns.
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.isNull(i) ? QStringLiteral("-") : query.value(i).toString());
        calls << values.join(u'|');
    }
    return calls;
}

// The different remainders mix the fields. Call i = 7 gets extension 2002, 10:30, 13 December,
// user code 0042, no direction and atendida true; i = 0 gets 2001, 08:30, 10 December, no user
// code and direction E. Even calls keep whatever atendida sampleCall() gives.
void storeVariedCalls(CallStore &store)
{
    std::vector<CaptureOutcome> calls;
    for (int i = 0; i < 12; ++i) {
        CallRow call = sampleCall(QString::number(2001 + i % 3), QTime(8 + i % 5, 30));
        call.dataFinal = QDate(2026, 12, 10 + i % 4);
        call.codUsuario = i % 4 ? QStringLiteral("0042") : QString();
        call.direcao = i % 5 ? QString() : QStringLiteral("E");
        call.numeroDisc = i % 2 ? QStringLiteral("0800123") : QStringLiteral("06133334444");
        if (i % 2)
            call.atendida = i % 3 != 0;
        calls.push_back(call);
    }
    CapturedCalls(store).storeCaptured(calls, {}, QStringLiteral("pc1"));
}

} // namespace

void TestIndexMigration::migratesVersion18KeepingCallsAndSummaries()
{
    TemporaryStore fixture;
    fixture.store->open();
    storeVariedCalls(*fixture.store);
    // A store of version 18: its indexes, and calls stored before prices were kept.
    QSqlQuery old(fixture.store->database());
    // The order matters: two of the dropped names are created again with other columns, so the
    // drops come first. The first statement takes the price from every third call, 4 of 12 with
    // consecutive Cods.
    for (const char *statement :
         {"UPDATE Tbl_Simples SET Classe = NULL, Custo = NULL WHERE Cod % 3 = 0",
          "DROP INDEX Tbl_Simples_Sem_Classe", "DROP INDEX Tbl_Simples_Ramal_Data",
          "DROP INDEX Tbl_Simples_Usuario_Data",
          "CREATE INDEX Tbl_Simples_Data ON Tbl_Simples (Data_Final)",
          "CREATE INDEX Tbl_Simples_Classe ON Tbl_Simples (Classe)",
          "CREATE INDEX Tbl_Simples_Estacao_Data ON Tbl_Simples (Estacao, Data_Final)",
          "CREATE INDEX Tbl_Simples_Data_Totais ON Tbl_Simples (Data_Final, Ramal, Cod_Usuario, "
          "Segundos, Custo, Numero_Disc)",
          "CREATE INDEX Tbl_Simples_Usuario_Data ON Tbl_Simples (Cod_Usuario, Data_Final, Ramal, "
          "Segundos, Custo)",
          "CREATE INDEX Tbl_Simples_Ramal_Data ON Tbl_Simples (Ramal, Data_Final, Cod_Usuario, "
          "Segundos, Custo)",
          "UPDATE Versao_Esquema SET Versao = 18"})
        QVERIFY2(old.exec(QString::fromLatin1(statement)), qPrintable(old.lastError().text()));
    QVERIFY2(dropColumnsAfter18(old), qPrintable(old.lastError().text()));
    // Read after the prices and the later columns were taken away, so it shows the store just as
    // the migration will find it. The count of 12 keeps two equal error texts from passing as a
    // match.
    const QStringList before = everyCall(*fixture.store);
    QCOMPARE(before.size(), 12);
    fixture.store->close();

    fixture.store->open();
    QCOMPARE(StoreSchema(*fixture.store).version(), StoreSchema::kVersion);
    // Every column the store had, kept; the columns of later steps come after them.
    QStringList kept = everyCall(*fixture.store);
    // Cuts each row to the columns it had before. A row "a|b|c" has 2 separators, so fields 0 to 2
    // are kept and anything added after them is dropped.
    for (QString &call : kept)
        call = call.section(u'|', 0, int(before.constFirst().count(u'|')));
    QCOMPARE(kept, before);
    QCOMPARE(summaryDisagreement(*fixture.store), QString());
    // The calls left unpriced are found and priced; the summaries follow them.
    StoreConfig priced = fixture.config;
    priced.pricing.plan.areaCode = QStringLiteral("61");
    // A second connection to the same database, under its own name, with the area code added to
    // its settings.
    CallStore pricing(priced, TemporaryStore::connectionName());
    CallRating::Batch unpriced;
    unpriced.onlyUnrated = true;
    QVERIFY(CallRating(pricing).rateBatch(unpriced) > 0);
    QSqlQuery left(pricing.database());
    QVERIFY(left.exec(QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples WHERE Classe IS NULL")));
    QVERIFY(left.next());
    QCOMPARE(left.value(0).toInt(), 0);
    QCOMPARE(summaryDisagreement(pricing), QString());
}

void TestIndexMigration::lookupsSearchAnIndex_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("calls left unpriced") << "Cod > 10 AND Classe IS NULL ORDER BY Cod LIMIT 200";
    QTest::newRow("a period") << "Data_Final BETWEEN '2026-12-01' AND '2026-12-31' ORDER BY "
                                 "Data_Final, Hora_Final, Cod LIMIT 40";
    QTest::newRow("an extension's period")
        << "Ramal = '2001' AND Data_Final BETWEEN '2026-12-01' AND '2026-12-31'";
    QTest::newRow("a user code's period")
        << "Cod_Usuario = '0042' AND Data_Final BETWEEN '2026-12-01' AND '2026-12-31'";
    // Joining an empty text to Ramal makes it an expression, which an index on the plain column
    // cannot serve; the search has to go by the date.
    QTest::newRow("a call at its moment")
        << "Ramal || '' = '2001' AND Data_Final = '2026-12-15' AND Hora_Final = '10:00:00'";
    QTest::newRow("calls before a day") << "Data_Final < '2025-01-01' LIMIT 1";
}

// SQLite's plan for each lookup, on a store of many calls with its statistics known.
void TestIndexMigration::lookupsSearchAnIndex()
{
    QFETCH(QString, where);
    if (testingPostgres())
        QSKIP("the plans read here are SQLite's");
    TemporaryStore fixture;
    fixture.store->open();
    QSqlQuery sql(fixture.store->database());
    // Puts 40 calls on each of 500 days, 1 January 2025 to 15 May 2026. The December 2026 lookups
    // match none of them, which does no harm because the plans are only explained.
    QVERIFY(sql.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
        "INSERT INTO Tbl_Simples (Ramal, Data_Final, Hora_Final, Cod_Usuario, Classe, Custo) "
        "SELECT CAST(2000 + i % 300 AS TEXT), date('2025-01-01', '+' || (i / 40) || ' days'), "
        "time(i % 86400, 'unixepoch'), printf('%04d', i % 500), 'LOCAL', i FROM n")));
    // Gathers the statistics the planner weighs indexes by; without them it would work from fixed
    // guesses.
    QVERIFY(sql.exec(QStringLiteral("ANALYZE")));
    QVERIFY(
        sql.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM Tbl_Simples WHERE ") + where));
    QStringList plan;
    // Column 3 of EXPLAIN QUERY PLAN holds the readable text of the step.
    while (sql.next())
        plan << sql.value(3).toString();
    const QString steps = plan.join(QStringLiteral("; "));
    // Both wordings are needed, as neither contains the other. A search by rowid says "USING
    // INTEGER PRIMARY KEY" and does not pass.
    QVERIFY2(steps.contains(QLatin1String("USING INDEX")) ||
                 steps.contains(QLatin1String("USING COVERING INDEX")),
             qPrintable(steps));
    // Needed besides the check above: "SCAN Tbl_Simples USING INDEX" names an index but still
    // walks through all of it.
    QVERIFY2(!steps.contains(QLatin1String("SCAN Tbl_Simples")), qPrintable(steps));
}

QTEST_GUILESS_MAIN(TestIndexMigration)
#include "tst_indexmigration.moc"
