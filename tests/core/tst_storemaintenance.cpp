/*
 * Runs purges, archive checks, the journal clean-up and backups on real files in temporary
 * folders. fillStore lays down twelve calls and four rejected lines, half of them before
 * kPurgeDay, and the counts its tests expect follow from that. A purge moves calls from the store
 * into a gzipped CSV file and leaves a PurgeRecord, which verifyArchive later finds again from the
 * file. A refused purge is judged both by the text of its Failure and by the store and folder it
 * leaves behind. The backup tests take another way on PostgreSQL, whose stores backupStore
 * refuses.
 */
#include "capture/rawjournal.h"
#include "common/failure.h"
#include "files/callarchive.h"
#include "files/spreadsheet.h"
#include "fulldisk.h"
#include "samplecall.h"
#include "store/callpurge.h"
#include "store/capturedcalls.h"
#include "store/storebackup.h"
#include "storefixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <zlib.h>

// Old calls archived and deleted, the archive checked against its purge; the store copied while
// it is in use.
class TestStoreMaintenance : public QObject
{
    Q_OBJECT
private slots:
    void purgeArchivesExactlyWhatItDeletes();
    void refusedPurgeDeletesNothing_data();
    void refusedPurgeDeletesNothing();
    void archiveCheckedAgainstItsPurge_data();
    void archiveCheckedAgainstItsPurge();
    void purgesRecordedBeforeStatesAreDone();
    void oldJournalDaysGoExceptOneInUse();
    void backupHoldsTheCalls();
    void backupOntoAFullDiskLeavesNothing_data();
    void backupOntoAFullDiskLeavesNothing();
};

namespace {

// The day itself is kept, as a purge takes what lies strictly before it. That is why fillStore has
// calls on 31 December 2024 and on this very day.
const QDate kPurgeDay(2025, 1, 1);

// Calls on both sides of the purge day, and rejected lines received on both sides.
void fillStore(CallStore &store)
{
    std::vector<CaptureOutcome> outcomes;
    for (const QDate day :
         {QDate(2024, 11, 30), QDate(2024, 12, 31), kPurgeDay, QDate(2025, 2, 1)}) {
        for (int i = 0; i < 3; ++i) {
            CallRow call = sampleCall(QStringLiteral("20%1").arg(i + 10), QTime(9 + i, 30));
            call.dataFinal = day;
            call.numeroDisc = QStringLiteral("0800%1%2").arg(day.month()).arg(i);
            outcomes.push_back(call);
        }
        // Received an hour into the day, so each line falls on the same side of the purge day as
        // the calls beside it: two of the four go.
        outcomes.push_back(RejectedLine{day.startOfDay().addSecs(3600), QStringLiteral("lixo"),
                                        QStringLiteral("Linha curta")});
    }
    // Stored in day order, so the cods rise with the dates; the purge test cuts the list of cods
    // after its sixth entry on the strength of that.
    CapturedCalls(store).storeCaptured(outcomes, {}, QStringLiteral("pc1"));
}

// Asks for at most 1000 calls after cod 0, plenty for the twelve of fillStore. A larger fill would
// be cut short here without a sign.
QList<qint64> storedCods(CallStore &store)
{
    QList<qint64> cods;
    for (const CallRow &call : CallList(store).callsAfter(0, 1000))
        cods << call.cod;
    return cods;
}

// The archive's rows after its header, read back through zlib.
QList<QStringList> archiveRows(const QString &path)
{
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    QByteArray bytes;
    char buffer[4096];
    // gzread gives 0 at the end and -1 on an error. Either ends the loop, so a damaged archive
    // shows up as missing rows and not as an endless read.
    for (int read; (read = gzread(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, read);
    gzclose(file);
    QList<QStringList> rows;
    for (const SpreadsheetRow &row : readSpreadsheet(bytes))
        rows << row.fields;
    return rows.mid(1);
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

} // namespace

void TestStoreMaintenance::purgeArchivesExactlyWhatItDeletes()
{
    TemporaryStore fixture;
    CallStore &store = *fixture.store;
    fillStore(store);
    const QList<qint64> before = storedCods(store);
    const QString archive = fixture.folder.filePath(QStringLiteral("ate-2024.csv.gz"));

    const PurgeRecord purge = purgeCallsBefore(store, kPurgeDay, archive);

    const QList<QStringList> archived = archiveRows(archive);
    QList<qint64> archivedCods;
    for (const QStringList &row : archived) {
        archivedCods << row.first().toLongLong();
        QVERIFY2(QDate::fromString(row[3], QStringLiteral("dd/MM/yyyy")) < kPurgeDay,
                 qPrintable(row.join(u';')));
    }
    // The order of rows in the archive is not part of the check, so the cods are sorted before
    // they meet the store's.
    std::sort(archivedCods.begin(), archivedCods.end());
    // The three calls on each of the two days of 2024 are archived and the other six stay. The two
    // comparisons together show that no call is lost, written twice or left in both places.
    QCOMPARE(archivedCods, before.mid(0, 6));
    QCOMPARE(storedCods(store), before.mid(6));
    QCOMPARE(CallList(store).countCalls(), 6);
    QCOMPARE(CapturedCalls(store).rejectedLines().size(), 2);

    QCOMPARE(purge.chamadas, 6);
    QCOMPARE(purge.rejeitadas, 2);
    const QList<PurgeRecord> recorded = CallPurge(store).records();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().ate, kPurgeDay);
    QCOMPARE(recorded.first().chamadas, 6);
    QCOMPARE(recorded.first().arquivo, archive);
    // The checksum is that of the compressed file as it lies on disk, so an archive can be checked
    // without unpacking it.
    QCOMPARE(recorded.first().sha256.toLatin1(), sha256Of(archive));
    QCOMPARE(recorded.first().tamanho, QFileInfo(archive).size());
    QVERIFY(recorded.first().concluido);
    QVERIFY(!QFile::exists(archive + ".parcial"));
    QVERIFY(qAbs(recorded.first().feito.secsTo(QDateTime::currentDateTime())) < 60);

    // Again up to the same day: nothing is left to take, and the empty archive says so.
    const QString second = fixture.folder.filePath(QStringLiteral("de-novo.csv.gz"));
    // Needs a new file name, since a purge refuses an archive that exists. Taking 0 calls is no
    // failure: the file is still written, with a header that archiveRows drops.
    QCOMPARE(purgeCallsBefore(store, kPurgeDay, second).chamadas, 0);
    QCOMPARE(archiveRows(second).size(), 0);
}

void TestStoreMaintenance::refusedPurgeDeletesNothing_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("reason");
    QTest::newRow("archive already there")
        << "existente.csv.gz" << kPurgeDay << "já existe; escolha outro nome";
    QTest::newRow("archive in no folder")
        << "nao-existe/ate.csv.gz" << kPurgeDay << "não foi possível gravar";
    QTest::newRow("a day to come")
        << "ate.csv.gz" << QDate::currentDate().addDays(1) << "ainda não chegou";
}

void TestStoreMaintenance::refusedPurgeDeletesNothing()
{
    QFETCH(QString, archive);
    QFETCH(QDate, day);
    QFETCH(QString, reason);
    TemporaryStore fixture;
    fillStore(*fixture.store);
    const QString existing = fixture.folder.filePath(QStringLiteral("existente.csv.gz"));
    // Made for each row, though only the first aims at it. Its size must still be 0 at the end,
    // which shows that the refusal wrote nothing into it.
    QFile(existing).open(QIODevice::WriteOnly);
    try {
        purgeCallsBefore(*fixture.store, day, fixture.folder.filePath(archive));
        // QFAIL returns from the slot, so the checks after the catch are reached only by a purge
        // that was refused.
        QFAIL("the purge went on");
    } catch (const Failure &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Nada foi apagado")),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
    QCOMPARE(CallList(*fixture.store).countCalls(), 12);
    QCOMPARE(CapturedCalls(*fixture.store).rejectedLines().size(), 4);
    // Not even the record of a purge begun may stay behind.
    QVERIFY(CallPurge(*fixture.store).records().isEmpty());
    QCOMPARE(QFileInfo(existing).size(), 0);
    QCOMPARE(QDir(fixture.folder.path()).entryList({"*.parcial"}, QDir::Files), QStringList());
}

void TestStoreMaintenance::archiveCheckedAgainstItsPurge_data()
{
    QTest::addColumn<QString>("change"); // done to the archive before it is checked
    QTest::addColumn<QString>("reason"); // empty: it matches
    QTest::newRow("as written") << ""
                                << "";
    // Passes because the record is found by the file's name without its folder. The last row fails
    // for the same reason: its bytes are untouched, but no record has the new name.
    QTest::newRow("moved to another folder") << "move"
                                             << "";
    // One bit of the middle byte is turned over, so the size stays the same and only the checksum
    // can tell.
    QTest::newRow("a byte changed") << "flip"
                                    << "o SHA-256 do arquivo";
    // One newline more changes size and checksum alike. The message expected speaks of bytes, so
    // the size has to be judged first.
    QTest::newRow("a byte added") << "append"
                                  << "bytes, e o expurgo de";
    QTest::newRow("another file") << "other"
                                  << "nenhum expurgo registrado gravou";
}

void TestStoreMaintenance::archiveCheckedAgainstItsPurge()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    TemporaryStore fixture;
    fillStore(*fixture.store);
    QString archive = fixture.folder.filePath(QStringLiteral("ate-2024.csv.gz"));
    const PurgeRecord purge = purgeCallsBefore(*fixture.store, kPurgeDay, archive);
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    if (change == "flip")
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    else if (change == "append")
        bytes += '\n';
    // The bytes are written back in each row, changed or not. The untouched archive thus gets a
    // new modification time too, on which the check must not depend.
    file.resize(0);
    file.write(bytes);
    file.close();
    if (change == "move") {
        QDir(fixture.folder.path()).mkdir(QStringLiteral("frio"));
        const QString moved = fixture.folder.filePath(QStringLiteral("frio/ate-2024.csv.gz"));
        QVERIFY(QFile::rename(archive, moved));
        archive = moved;
    } else if (change == "other") {
        const QString other = fixture.folder.filePath(QStringLiteral("outro.csv.gz"));
        QVERIFY(QFile::rename(archive, other));
        archive = other;
    }
    try {
        const PurgeRecord found = verifyArchive(*fixture.store, archive);
        // A good result needs an empty reason and a Failure needs a text, so a row cannot pass by
        // the wrong way out.
        QVERIFY2(reason.isEmpty(), "a changed archive was found good");
        QCOMPARE(found.cod, purge.cod);
    } catch (const Failure &error) {
        QVERIFY2(!reason.isEmpty(), qPrintable(error.message()));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        QVERIFY2(error.message().contains(QFileInfo(archive).fileName()),
                 qPrintable(error.message()));
    }
}

// A store of the version before: its purges were done whole, and their archives are checked by
// checksum alone, their size not kept.
void TestStoreMaintenance::purgesRecordedBeforeStatesAreDone()
{
    TemporaryStore fixture;
    fillStore(*fixture.store);
    const QString archive = fixture.folder.filePath(QStringLiteral("ate-2024.csv.gz"));
    // Purged under the current schema first; the columns are then taken away and the version set
    // to 15, so that opening the store again upgrades one that already holds a purge.
    purgeCallsBefore(*fixture.store, kPurgeDay, archive);
    QSqlQuery old(fixture.store->database());
    // One column a statement, as SQLite's ALTER TABLE drops no more at a time.
    for (const char *column : {"Estado", "Tamanho", "Ultimo_Cod"})
        QVERIFY(old.exec(QStringLiteral("ALTER TABLE Expurgos DROP COLUMN %1").arg(column)));
    QVERIFY(dropColumnsAfter18(old));
    QVERIFY(old.exec("UPDATE Versao_Esquema SET Versao = 15"));
    fixture.store->close();

    fixture.store->open();
    const QList<PurgeRecord> recorded = CallPurge(*fixture.store).records();
    QCOMPARE(recorded.size(), 1);
    QVERIFY(recorded.first().concluido);
    // -1 marks a size not known, which verifyArchive must not hold against the file.
    QCOMPARE(recorded.first().tamanho, -1);
    QCOMPARE(verifyArchive(*fixture.store, archive).cod, recorded.first().cod);
    // The next purge is not taken for one left halfway.
    const QString next = fixture.folder.filePath(QStringLiteral("ate-jan.csv.gz"));
    // The first purge took the six calls of 2024. Up to 2 January that leaves the three of 1
    // January to take, and those of 1 February stay.
    QCOMPARE(purgeCallsBefore(*fixture.store, QDate(2025, 1, 2), next).chamadas, 3);
}

void TestStoreMaintenance::oldJournalDaysGoExceptOneInUse()
{
    QTemporaryDir folder;
    // Only 2024-12-31.raw may go. 2024-12-30.raw is older still but passed as in use,
    // 2025-01-01.raw is the purge day itself, and the last two are not named as a day's journal,
    // one of them merely for its .bak ending.
    const QStringList names = {"2024-12-30.raw", "2024-12-31.raw", "2025-01-01.raw",
                               "2024-12-31.raw.bak", "notas.txt"};
    for (const QString &name : names)
        QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
    QCOMPARE(RawJournal::removeFilesBefore(folder.path(), kPurgeDay, {"2024-12-30.raw"}),
             QStringList{"2024-12-31.raw"});
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
             (QStringList{"2024-12-30.raw", "2024-12-31.raw.bak", "2025-01-01.raw", "notas.txt"}));
}

void TestStoreMaintenance::backupHoldsTheCalls()
{
    TemporaryStore fixture;
    fillStore(*fixture.store);
    const QString path = fixture.folder.filePath(QStringLiteral("copia.sqlite"));
    if (testingPostgres()) {
        try {
            backupStore(*fixture.store, path);
            QFAIL("a PostgreSQL store was copied");
        } catch (const Failure &error) {
            QVERIFY2(error.message().contains(QStringLiteral("pg_dump")),
                     qPrintable(error.message()));
        }
        return;
    }
    // Over an older copy, which the new one replaces whole, beside what a backup killed midway
    // left, which it writes over.
    QFile old(path);
    old.open(QIODevice::WriteOnly);
    old.write("cópia antiga");
    old.close();
    // SQLite names a rollback journal after its database with -journal added, and may play it back
    // when that database is opened. One left from a killed backup must not be applied to the new
    // copy.
    for (const QString &left : {path + QStringLiteral(".parcial"), path + ".parcial-journal"}) {
        QFile killed(left);
        killed.open(QIODevice::WriteOnly);
        killed.write("cópia interrompida");
    }
    const BackupSummary summary = backupStore(*fixture.store, path);
    QCOMPARE(summary.calls, 12);
    QCOMPARE(summary.lastCallDay, QDate(2025, 2, 1));
    // The copy holds everybody's calls, so neither the group nor others may read it. The mask
    // keeps the owner's bits out of the comparison.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    // The copy is opened as a store under a connection name of its own. Equal cods show that its
    // rows were taken over as they are and not numbered anew.
    StoreConfig copyConfig;
    copyConfig.database = path;
    CallStore copy(copyConfig, uniqueName("copia"));
    QCOMPARE(storedCods(copy), storedCods(*fixture.store));
    // The pattern asks for a dot after the name, so it finds both .parcial leftovers but not the
    // copy itself.
    QCOMPARE(QDir(fixture.folder.path()).entryList({"copia.sqlite.*"}, QDir::Files), QStringList());
}

void TestStoreMaintenance::backupOntoAFullDiskLeavesNothing_data()
{
    QTest::addColumn<qint64>("room");
    QTest::newRow("no room") << qint64(0);
    QTest::newRow("room for a page") << qint64(4 * 1024);
}

// A copy the disk cannot hold is said so, and leaves nothing of its own beside the target: a
// store larger than SQLite's page cache has the copy's journal written before the disk fills.
void TestStoreMaintenance::backupOntoAFullDiskLeavesNothing()
{
    QFETCH(qint64, room);
    if (testingPostgres())
        QSKIP("a PostgreSQL store is copied with pg_dump");
    TemporaryStore fixture;
    std::vector<CaptureOutcome> calls;
    // Extensions go from 2000 to 2299 and times from 8:00:00 to 11:19:59, one second apart, so no
    // two calls are alike and none runs past midnight.
    for (int i = 0; i < 12'000; ++i)
        calls.push_back(sampleCall(QString::number(2000 + i % 300), QTime(8, 0).addSecs(i)));
    CapturedCalls(*fixture.store).storeCaptured(calls, {}, QStringLiteral("pc1"));
    // Declared after the fixture and so destroyed before it, while the folder it lies in still
    // exists.
    const FullDisk disk(fixture.folder.filePath(QStringLiteral("cheio")));
    // A machine where no such disk can be made gives its reason here, and the test is skipped
    // instead of failing.
    if (!disk.refused().isEmpty())
        QSKIP(qPrintable(disk.refused()));
    // Leaves either nothing free or 4096 bytes, the usual size of one SQLite page.
    disk.fill(room);
    try {
        backupStore(*fixture.store, disk.filePath(QStringLiteral("copia.sqlite")));
        QFAIL("the copy said it was made");
    } catch (const Failure &error) {
        QVERIFY2(error.message().contains(QStringLiteral("disco está cheio")),
                 qPrintable(error.message()));
    }
    // Covers the final name as well: half a copy called copia.sqlite could be taken for a whole
    // one.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestStoreMaintenance)
#include "tst_storemaintenance.moc"
