/*
 * Checks that calls end up in the partition of their month and that no call, summary, right or
 * number is lost on the way there or when a month is dropped. The tests fill a temporary store
 * with calls on chosen days, note rowHashes, run an operation and compare the hashes, the
 * partitions and the summaries again. Cods come back in the order the calls were given, so an
 * index into that list stands for a known day. Apart from the first, which also covers the other
 * database, the tests are skipped unless PostgreSQL is in use.
 */
#include "common/failure.h"
#include "earlierstore.h"
#include "files/callarchive.h"
#include "fulldisk.h"
#include "samplecall.h"
#include "store/callpurge.h"
#include "store/capturedcalls.h"
#include "store/monthpartitions.h"
#include "store/monthpurge.h"
#include "store/partitionconversion.h"
#include "store/storeschema.h"
#include "storefixture.h"
#include "summarycheck.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

// PostgreSQL's calls kept by month: a new store so, a call of a month without a partition kept
// and moved into it, a store of the earlier form converted while calls come and change, a purge's
// whole months dropped by partition after their archive.
class TestMonthPartitions : public QObject
{
    Q_OBJECT
private slots:
    void newStoreKeepsItsMonths();
    void callOfAMonthWithoutPartitionIsKeptAndMoved();
    void conversionKeepsEveryRowThroughInterruptions();
    void migrationGivesUpAConversionLeftHalfway();
    void purgeDropsWholeMonthsAfterTheirArchive();
    void monthWithACallNotArchivedIsNotDropped();
    void fullDiskDropsNothing();
};

namespace {

// One text for each row, its fields joined by a bar, so a whole result can be compared at once.
// NULL becomes an empty text. A statement that fails gives an empty list, as one that finds no row
// does; the warning tells them apart.
QStringList rows(QSqlDatabase db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    QStringList found;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        found << fields.join(u'|');
    }
    return found;
}

QString partitionOf(QSqlDatabase db, qint64 cod)
{
    // In PostgreSQL, tableoid names the table that physically holds the row, so a query on the
    // parent tells which partition the call is in. The result is empty when there is no such call.
    const QStringList found = rows(
        db, QStringLiteral("SELECT tableoid::regclass FROM Tbl_Simples WHERE Cod = %1").arg(cod));
    return found.value(0);
}

// Calls on these days, `each` a day, at distinct times.
QList<qint64> storeCalls(CallStore &store, const QList<QDate> &days, int each = 3)
{
    std::vector<CaptureOutcome> outcomes;
    for (const QDate day : days) {
        for (int i = 0; i < each; ++i) {
            // The day of the month serves as the minute: the calls of the 15th are at 08:15, 09:15
            // and 10:15, from extensions 2010, 2011 and 2012. The hour is 8 + i, so `each` may be
            // 16 at most.
            CallRow call = sampleCall(QStringLiteral("20%1").arg(i + 10), QTime(8 + i, day.day()));
            call.dataFinal = day;
            outcomes.push_back(call);
        }
    }
    // The Cods follow the order given, `each` for every day. With three a day, cods[5] is the last
    // call of the second day; with ten, cods[25] is the sixth of the third.
    return CapturedCalls(store).storeCaptured(outcomes, {}, QStringLiteral("pc1"));
}

QList<QDate> months(CallStore &store)
{
    return MonthPartitions(store.database()).months();
}

// These months and those a new store is made with.
QList<QDate> withMonthsAhead(QList<QDate> months)
{
    const QDate thisMonth(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    // The current month and the last one ahead are both included. The months given have to be
    // earlier ones, in order, as the result is compared as a list and a repeated month would
    // appear twice.
    for (int ahead = 0; ahead <= MonthPartitions::kMonthsAhead; ++ahead)
        months << thisMonth.addMonths(ahead);
    return months;
}

} // namespace

void TestMonthPartitions::newStoreKeepsItsMonths()
{
    TemporaryStore fixture;
    CallStore &store = *fixture.store;
    store.open();
    MonthPartitions partitions(store.database());
    // Elsewhere there are no partitions: ensureMonths does nothing and returns a reason, where an
    // empty text means success.
    if (!testingPostgres()) {
        QVERIFY(!partitions.isPartitioned());
        QVERIFY(!partitions.ensureMonths(QDate(2026, 1, 1), QDate(2026, 3, 1)).isEmpty());
        return;
    }
    QVERIFY(partitions.isPartitioned());
    const QDate thisMonth(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    // The current month and the two after it, ready before any call comes, so that calls captured
    // now need not go through the default partition.
    QCOMPARE(partitions.months(),
             QList<QDate>({thisMonth, thisMonth.addMonths(1), thisMonth.addMonths(2)}));
    // The indexes the questions read are the table's, under their names.
    const QStringList indexes =
        rows(store.database(), QStringLiteral("SELECT indexname FROM pg_indexes WHERE tablename = "
                                              "'tbl_simples' ORDER BY 1"));
    for (const char *index :
         {"tbl_simples_cod", "tbl_simples_data_hora", "tbl_simples_ramal_data",
          "tbl_simples_usuario_data", "tbl_simples_sem_classe", "tbl_simples_chave_chamada"})
        QVERIFY2(indexes.contains(QLatin1String(index)), index);

    // Today's calls must go straight to the month's own partition, with Cods that still grow, and
    // the summaries must follow them as in a plain table.
    const QList<qint64> cods = storeCalls(store, {QDate::currentDate()});
    QCOMPARE(partitionOf(store.database(), cods.first()),
             MonthPartitions::partitionName(thisMonth));
    QVERIFY(cods.last() > cods.first());
    QCOMPARE(summaryDisagreement(store), QString());
    // Opened again by another program, the store stays as it is.
    CallStore again(fixture.config, TemporaryStore::connectionName());
    QCOMPARE(CallList(again).countCalls(), 3);
}

void TestMonthPartitions::callOfAMonthWithoutPartitionIsKeptAndMoved()
{
    if (!testingPostgres())
        QSKIP("PostgreSQL's partitions");
    TemporaryStore fixture;
    CallStore &store = *fixture.store;
    // Nine calls of months a new store has no partition for: cods[0] to cods[5] are of March and
    // cods[6] to cods[8] of April. The default partition takes them, so none is refused.
    const QList<qint64> cods =
        storeCalls(store, {QDate(2020, 3, 15), QDate(2020, 3, 31), QDate(2020, 4, 2)});
    QCOMPARE(cods.size(), 9);
    QCOMPARE(partitionOf(store.database(), cods.first()), MonthPartitions::kDefaultPartition);
    QCOMPARE(summaryDisagreement(store), QString());
    // Taken while the rows are still in the default partition. The comparisons below show that
    // moving them changes no field, and neither loses nor repeats a call.
    const QStringList stored = rowHashes(store.database());

    MonthPartitions partitions(store.database());
    // The days given stand for their months. March gets its partition and both its days move
    // there, while the call of 2 April stays in the default partition.
    QCOMPARE(partitions.ensureMonths(QDate(2020, 3, 10), QDate(2020, 3, 31)), QString());
    QCOMPARE(partitionOf(store.database(), cods.first()), QStringLiteral("tbl_simples_2020_03"));
    QCOMPARE(partitionOf(store.database(), cods[5]), QStringLiteral("tbl_simples_2020_03"));
    QCOMPARE(partitionOf(store.database(), cods.last()), MonthPartitions::kDefaultPartition);
    QCOMPARE(rowHashes(store.database()), stored);
    QCOMPARE(summaryDisagreement(store), QString());
    // A month made already is left as it is; the next one takes its calls too.
    QCOMPARE(partitions.ensureMonths(QDate(2020, 3, 1), QDate(2020, 4, 1)), QString());
    QCOMPARE(partitionOf(store.database(), cods.last()), QStringLiteral("tbl_simples_2020_04"));
    QCOMPARE(rowHashes(store.database()), stored);
    QCOMPARE(summaryDisagreement(store), QString());
    QVERIFY(partitions.months().contains(QDate(2020, 4, 1)));
}

void TestMonthPartitions::conversionKeepsEveryRowThroughInterruptions()
{
    if (!testingPostgres())
        QSKIP("PostgreSQL's partitions");
    TemporaryStore fixture;
    // The earlier store is made before the first use of `store`, which then works on a table that
    // is not partitioned.
    QCOMPARE(makeEarlierStore(fixture.config), QString());
    CallStore &store = *fixture.store;
    // Ten calls a day: cods[0] to cods[9] are of 2 May, up to cods[19] of 30 May, and up to
    // cods[29] of 1 July. June has none, which matters for the months expected at the end.
    QList<qint64> cods =
        storeCalls(store, {QDate(2024, 5, 2), QDate(2024, 5, 30), QDate(2024, 7, 1)}, 10);
    QSqlQuery change(store.database());
    // An old installation's call without a day, counted as the store counts what it inserts.
    QVERIFY(change.exec(QStringLiteral("INSERT INTO Tbl_Simples (Ramal) VALUES ('sem dia')")));
    QVERIFY(change.exec(QStringLiteral("UPDATE Contagem_Chamadas SET Linhas = Linhas + 1")));
    QVERIFY(!MonthPartitions(store.database()).isPartitioned());
    // PostgreSQL's roles belong to the whole server and not to one database, so a fixed name could
    // meet one left by another test. The role is there to see whether rights survive the change of
    // table.
    const QString reader = uniqueName("leitor");
    QVERIFY(change.exec(QStringLiteral("CREATE ROLE %1").arg(reader)));
    QVERIFY(change.exec(QStringLiteral("GRANT SELECT ON Tbl_Simples TO %1").arg(reader)));

    {
        // The object goes away after one batch, as if the program had stopped. How far the copy
        // went must therefore be kept in the database, where the PartitionConversion made further
        // down finds it.
        PartitionConversion killed(store.database(), 4);
        killed.prepare(QDate(2024, 7, 20));
        QVERIFY(killed.copyBatch());
        const PartitionConversion::Progress progress = killed.progress();
        QVERIFY(progress.inProgress);
        // These bounds place cods[1] and cods[2] among the rows already copied, and cods[25] and
        // cods[26] among those still to copy. The changes below need one of each kind.
        QVERIFY(progress.copiedUpTo >= cods[2] && progress.copiedUpTo < cods[25]);
    }
    // Meanwhile calls come, change and go, copied and not yet copied alike.
    cods << storeCalls(store, {QDate(2024, 7, 20), QDate(2024, 8, 3)});
    // A copied call, one not yet copied and one just stored are changed; a copied one and one not
    // yet copied are deleted. The first change also moves cods[1] from May to July, so its copy
    // has to change partition.
    for (const QString &statement :
         {QStringLiteral("UPDATE Tbl_Simples SET Custo = 999, Data_Final = '2024-07-02' WHERE "
                         "Cod = %1")
              .arg(cods[1]),
          QStringLiteral("UPDATE Tbl_Simples SET Custo = 777 WHERE Cod = %1").arg(cods[25]),
          QStringLiteral("UPDATE Tbl_Simples SET Custo = 555 WHERE Cod = %1").arg(cods.last()),
          QStringLiteral("DELETE FROM Tbl_Simples WHERE Cod IN (%1, %2)")
              .arg(cods[2])
              .arg(cods[26])})
        QVERIFY2(change.exec(statement), qPrintable(change.lastError().text()));
    const QStringList stored = rowHashes(store.database());
    // 36 calls stored by storeCalls, the one without a day, less the two deleted: 35.
    QCOMPARE(stored.size(), 36 + 1 - 2);

    QStringList told;
    PartitionConversion(store.database(), 4).run(QDate(2024, 7, 20), [&](const QString &step) {
        told << step;
    });
    // The first message has to say that it goes on, which shows that the second run took up the
    // halted copy and did not begin another.
    QVERIFY2(told.first().startsWith(QStringLiteral("Continuando")), qPrintable(told.first()));
    QVERIFY(MonthPartitions(store.database()).isPartitioned());
    QVERIFY(!PartitionConversion(store.database()).progress().inProgress);
    QCOMPARE(rowHashes(store.database()), stored);
    // May, July and August have calls. The day given to run() is in July, and the two months after
    // it are made ahead, which adds September. June has neither and gets no partition.
    QCOMPARE(
        MonthPartitions(store.database()).months(),
        QList<QDate>({QDate(2024, 5, 1), QDate(2024, 7, 1), QDate(2024, 8, 1), QDate(2024, 9, 1)}));
    // The right granted on the old table must hold on the new one, and no right that was not
    // granted may come with it.
    QCOMPARE(rows(store.database(),
                  QStringLiteral("SELECT has_table_privilege('%1', 'tbl_simples', 'SELECT'), "
                                 "has_table_privilege('%1', 'tbl_simples', 'DELETE')")
                      .arg(reader)),
             QStringList{QStringLiteral("true|false")});
    QCOMPARE(partitionOf(store.database(), cods.first()), QStringLiteral("tbl_simples_2024_05"));
    // The change of day made during the copy counts: cods[1] was of May when its batch was copied
    // and has to be found in July.
    QCOMPARE(partitionOf(store.database(), cods[1]), QStringLiteral("tbl_simples_2024_07"));
    QCOMPARE(summaryDisagreement(store), QString());

    // The table's triggers, its sequence and its indexes came along: the next calls take the next
    // Cods, are summed and go with their summaries and count.
    const QList<qint64> next = storeCalls(store, {QDate(2024, 8, 4)}, 1);
    QCOMPARE(next.first(), cods.last() + 1);
    // Both calls are of 2 May and went through the conversion. Deleting one and giving the other
    // an extension with no calls so far makes the summaries lose a call in one place and gain one
    // in another.
    QVERIFY(change.exec(QStringLiteral("DELETE FROM Tbl_Simples WHERE Cod = %1").arg(cods[3])));
    QVERIFY(change.exec(
        QStringLiteral("UPDATE Tbl_Simples SET Ramal = '3000' WHERE Cod = %1").arg(cods[4])));
    QCOMPARE(summaryDisagreement(store), QString());
    QVERIFY(rows(store.database(), QStringLiteral("SELECT indexname FROM pg_indexes WHERE "
                                                  "tablename = 'tbl_simples'"))
                .contains(QStringLiteral("tbl_simples_data_hora")));
    QStringList again;
    // Running it on a converted table must only say so, in a single message, and do nothing else.
    PartitionConversion(store.database()).run(QDate(2024, 8, 4), [&](const QString &step) {
        again << step;
    });
    QCOMPARE(again,
             QStringList{QStringLiteral("A tabela de chamadas já está particionada por mês.")});
}

// A newer program's migration would add to the table what the twin lacks, and the trigger that
// repeats each call on the twin would then refuse every call: the conversion starts over.
void TestMonthPartitions::migrationGivesUpAConversionLeftHalfway()
{
    if (!testingPostgres())
        QSKIP("PostgreSQL's partitions");
    TemporaryStore fixture;
    QCOMPARE(makeEarlierStore(fixture.config), QString());
    CallStore &store = *fixture.store;
    storeCalls(store, {QDate(2024, 5, 2)}, 10);
    // Two separate objects prepare and copy, so the state they share is the one in the database.
    // The table is left with a twin and the trigger that feeds it.
    PartitionConversion(store.database(), 4).prepare(QDate(2024, 5, 2));
    QVERIFY(PartitionConversion(store.database(), 4).copyBatch());
    QSqlQuery older(store.database());
    // One version back is enough for the next open() to see an older store and migrate it.
    QVERIFY(older.exec(
        QStringLiteral("UPDATE Versao_Esquema SET Versao = %1").arg(StoreSchema::kVersion - 1)));
    const QStringList stored = rowHashes(store.database());

    CallStore migrated(fixture.config, TemporaryStore::connectionName());
    migrated.open();
    // All traces of the halted conversion have to be gone: its progress, the trigger and the twin.
    // to_regclass gives NULL for a table that does not exist, which rows() turns into an empty
    // text.
    QVERIFY(!PartitionConversion(migrated.database()).progress().inProgress);
    QVERIFY(rows(migrated.database(),
                 QStringLiteral("SELECT 1 FROM pg_trigger WHERE tgname = 'tbl_simples_espelho'"))
                .isEmpty());
    QCOMPARE(
        rows(migrated.database(), QStringLiteral("SELECT to_regclass('tbl_simples_particionada')")),
        QStringList{QString()});
    storeCalls(migrated, {QDate(2024, 5, 3)}, 1);
    // The new call's hash comes after the earlier ones, so the first part of the list has to be
    // just what it was. That the call could be stored at all shows that no trigger is in its way.
    QCOMPARE(rowHashes(migrated.database()).mid(0, stored.size()), stored);
    // After the migration a conversion can start from the beginning and keep all the calls, the
    // new one included.
    PartitionConversion(migrated.database()).run(QDate(2024, 5, 3), [](const QString &) {});
    QVERIFY(MonthPartitions(migrated.database()).isPartitioned());
    QCOMPARE(rowHashes(migrated.database()).size(), stored.size() + 1);
}

void TestMonthPartitions::purgeDropsWholeMonthsAfterTheirArchive()
{
    if (!testingPostgres())
        QSKIP("PostgreSQL's partitions");
    TemporaryStore fixture;
    CallStore &store = *fixture.store;
    // Three calls a day: cods[0] to cods[8] lie before 15 January, cods[9] to cods[14] on 20
    // January and 1 February. ensureMonths then moves them out of the default partition, since
    // whole months can be dropped only from partitions of their own.
    const QList<qint64> cods =
        storeCalls(store, {QDate(2024, 11, 30), QDate(2024, 12, 1), QDate(2025, 1, 5),
                           QDate(2025, 1, 20), QDate(2025, 2, 1)});
    QCOMPARE(MonthPartitions(store.database()).ensureMonths(QDate(2024, 11, 1), QDate(2025, 2, 1)),
             QString());
    const QString archive = fixture.folder.filePath(QStringLiteral("ate-2025-01-14.csv.gz"));

    // A day inside a month: the months before it by their partitions, its first days by rows.
    const PurgeRecord purge = purgeCallsBefore(store, QDate(2025, 1, 15), archive);
    // Nine calls go: six with the partitions of November and December, and three of 5 January one
    // by one. January's partition stays, because the calls of the 20th are in it.
    QCOMPARE(purge.chamadas, 9);
    QVERIFY(purge.concluido);
    // The archive can be read back and names the very purge that the store recorded.
    QCOMPARE(verifyArchive(store, archive).cod, purge.cod);
    QCOMPARE(months(store), withMonthsAhead({QDate(2025, 1, 1), QDate(2025, 2, 1)}));
    QCOMPARE(rows(store.database(), QStringLiteral("SELECT Cod FROM Tbl_Simples ORDER BY Cod")),
             QStringList({QString::number(cods[9]), QString::number(cods[10]),
                          QString::number(cods[11]), QString::number(cods[12]),
                          QString::number(cods[13]), QString::number(cods[14])}));
    // Dropping a table in PostgreSQL fires no row triggers, so the summaries of the dropped months
    // do not go by themselves as they do when calls are deleted. This checks that they went too.
    QVERIFY(rows(store.database(), QStringLiteral("SELECT 1 FROM Resumo_Chamadas WHERE "
                                                  "Data_Final < '2025-01-01'"))
                .isEmpty());
    QCOMPARE(summaryDisagreement(store), QString());
}

void TestMonthPartitions::monthWithACallNotArchivedIsNotDropped()
{
    if (!testingPostgres())
        QSKIP("PostgreSQL's partitions");
    TemporaryStore fixture;
    CallStore &store = *fixture.store;
    const QList<qint64> cods = storeCalls(store, {QDate(2024, 12, 1), QDate(2025, 1, 2)});
    QCOMPARE(MonthPartitions(store.database()).ensureMonths(QDate(2024, 12, 1), QDate(2025, 1, 1)),
             QString());
    // A call stored after the archive was written is not in it.
    const std::vector<qint64> archived(cods.begin(), cods.begin() + 2);
    // The whole month is held back by that one call: 0 calls dropped and the six still there.
    // stillStored then gives back both archived Cods, those that remain to be deleted by rows.
    QCOMPARE(MonthPurge(store).dropArchivedMonths(QDate(2025, 1, 1), archived), 0);
    QCOMPARE(months(store), withMonthsAhead({QDate(2024, 12, 1), QDate(2025, 1, 1)}));
    QCOMPARE(CallList(store).countCalls(), 6);
    QCOMPARE(MonthPurge(store).stillStored(QDate(2025, 1, 1), archived), archived);

    const std::vector<qint64> whole(cods.begin(), cods.begin() + 3);
    // With all three Cods archived, December goes. The limit of 1 January is not included, so
    // January keeps its partition.
    QCOMPARE(MonthPurge(store).dropArchivedMonths(QDate(2025, 1, 1), whole), 3);
    QCOMPARE(months(store), withMonthsAhead({QDate(2025, 1, 1)}));
    QCOMPARE(summaryDisagreement(store), QString());
}

void TestMonthPartitions::fullDiskDropsNothing()
{
    if (!testingPostgres())
        QSKIP("PostgreSQL's partitions");
    TemporaryStore fixture;
    const FullDisk disk(fixture.folder.filePath(QStringLiteral("cheio")));
    // A full disk cannot be set up on every machine. The reason is then given and the test is
    // skipped.
    if (!disk.refused().isEmpty())
        QSKIP(qPrintable(disk.refused()));
    CallStore &store = *fixture.store;
    storeCalls(store, {QDate(2024, 11, 30), QDate(2024, 12, 1), QDate(2025, 1, 5)});
    QCOMPARE(MonthPartitions(store.database()).ensureMonths(QDate(2024, 11, 1), QDate(2025, 1, 1)),
             QString());
    const QStringList stored = rowHashes(store.database());
    // Filled only after the hashes are taken. The archive goes to this disk, and the purge has to
    // stop there.
    disk.fill();

    // November and December are wholly before the limit and could be dropped. As their archive
    // could not be written, the purge must fail before it touches calls, partitions or summaries,
    // and must leave no record of itself.
    QVERIFY_THROWS_EXCEPTION(
        Failure, purgeCallsBefore(store, QDate(2025, 1, 1), disk.filePath(QStringLiteral("a.gz"))));
    QCOMPARE(rowHashes(store.database()), stored);
    QCOMPARE(months(store),
             withMonthsAhead({QDate(2024, 11, 1), QDate(2024, 12, 1), QDate(2025, 1, 1)}));
    QVERIFY(CallPurge(store).records().isEmpty());
    QCOMPARE(summaryDisagreement(store), QString());
}

QTEST_GUILESS_MAIN(TestMonthPartitions)
#include "tst_monthpartitions.moc"
