/*
 * Fills a store with calls on both sides of 2025-01-01 and purges it through child processes,
 * checking that no call leaves the store without being in the archive. The tests compare lists of
 * Cods: what the store still holds, plus what can be read back from the gzip file, against the
 * list taken before the purge. The records of CallPurge show how far a purge has come, which is
 * how the kill is timed. start() leaves a child running so that it can be killed or raced, while
 * run() waits for it and collects its status and output.
 */
#include "files/spreadsheet.h"
#include "fulldisk.h"
#include "samplecall.h"
#include "store/callpurge.h"
#include "store/capturedcalls.h"
#include "storefixture.h"
#include "summarycheck.h"

#include <algorithm>
#include <csignal>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <zlib.h>

// --purge-before as an operator runs it: onto a full disk, killed halfway and run again; and
// --verify-archive on what it wrote.
class TestPurgeCommand : public QObject
{
    Q_OBJECT
private slots:
    void fullDiskDeletesNothing_data();
    void fullDiskDeletesNothing();
    void killedPurgeIsFinishedByTheNextRun_data();
    void killedPurgeIsFinishedByTheNextRun();
    void verifyArchiveStatuses();
    void twoPurgesAtOnceMakeOne();
};

namespace {

// The arguments below spell the same day as "2025-01-01"; the two have to change together.
const QDate kPurgeDay(2025, 1, 1);

// The output holds all of standard output followed by all of standard error, not the order in
// which the lines were printed.
struct Program
{
    int status = -1;
    QString output;
};

// The program with its data folder (and so its journal) in `data`.
QProcess *start(const QStringList &arguments, const QString &data, QObject *parent)
{
    // The parent owns the process, so a test that returns early on a failed check does not leave
    // the child running.
    auto *program = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    program->setProcessEnvironment(environment);
    program->start(QStringLiteral(BILHETADOR_BINARY), arguments);
    return program;
}

Program run(const QStringList &arguments, const QString &data)
{
    QObject owner;
    QProcess *program = start(arguments, data, &owner);
    program->waitForFinished(120'000);
    return {program->exitCode(),
            QString::fromUtf8(program->readAllStandardOutput() + program->readAllStandardError())};
}

// `count` calls, half before the purge day and half after, in one transaction.
void fillStore(CallStore &store, int count)
{
    std::vector<CaptureOutcome> calls;
    for (int i = 0; i < count; ++i) {
        CallRow call = sampleCall(QStringLiteral("2%1").arg(i % 300, 3, 10, QLatin1Char('0')),
                                  QTime(8, 0).addSecs(i % 36000));
        // Even values of i fall before the purge day and odd ones after it: i = 0 gives
        // 2024-12-31, i = 1 gives 2025-01-02. No call lies on the purge day itself.
        call.dataFinal = kPurgeDay.addDays(i % 2 ? i % 300 : -1 - i % 300);
        calls.push_back(call);
    }
    CapturedCalls(store).storeCaptured(calls, {}, QStringLiteral("pc1"));
}

// The settings file that leads the program to the fixture's store; empty when it cannot be
// written.
QString writeSettings(const TemporaryStore &fixture)
{
    const QString path = fixture.folder.filePath(QStringLiteral("b.conf"));
    QFile file(path);
    const QByteArray text = settingsFor(fixture.config);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

// The tests compare this list with a sorted one, so they count on callsAfter giving the calls in
// ascending order of Cod.
QList<qint64> storedCods(CallStore &store)
{
    QList<qint64> cods;
    for (const CallRow &call : CallList(store).callsAfter(0, 1'000'000))
        cods << call.cod;
    return cods;
}

// The Cods an archive holds, read back through zlib and the spreadsheet reader.
QList<qint64> archivedCods(const QString &path)
{
    // An archive that cannot be opened gives an empty list, which then fails the caller's
    // comparison with the Cods of before.
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return {};
    QByteArray bytes;
    char buffer[64 * 1024];
    // gzread gives 0 at the end of the data and a negative number on an error, and both end the
    // loop. The bytes read until then are still parsed.
    for (int read; (read = gzread(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, read);
    gzclose(file);
    QList<qint64> cods;
    const QList<SpreadsheetRow> rows = readSpreadsheet(bytes);
    // Row 0 is the heading, so the calls start at row 1, with the Cod in their first field.
    for (qsizetype i = 1; i < rows.size(); ++i)
        cods << rows[i].fields.first().toLongLong();
    return cods;
}

} // namespace

void TestPurgeCommand::fullDiskDeletesNothing_data()
{
    QTest::addColumn<qint64>("room");
    QTest::newRow("no room") << qint64(0);
    QTest::newRow("room for a part") << qint64(8 * 1024);
}

// A small filesystem, full: the archive cannot be written, and so nothing goes.
void TestPurgeCommand::fullDiskDeletesNothing()
{
    QFETCH(qint64, room);
    TemporaryStore fixture;
    // Half of these, 3,000 calls, are due for the archive. Together they must need more than the 8
    // KiB of the second data row, or that purge would succeed.
    fillStore(*fixture.store, 6000);
    const QList<qint64> before = storedCods(*fixture.store);
    // The settings and the program's data folder stay on the ordinary disk, so that only the
    // archive meets the full one.
    const QString config = writeSettings(fixture);
    QVERIFY(!config.isEmpty());
    const FullDisk disk(fixture.folder.filePath(QStringLiteral("cheio")), "size=256k");
    // refused() carries the reason why the small filesystem could not be had, and the test is then
    // skipped rather than failed.
    if (!disk.refused().isEmpty())
        QSKIP(qPrintable(disk.refused()));
    disk.fill(room);
    const QString full = disk.path();

    const QString archive = QDir(full).filePath(QStringLiteral("ate-2024.csv.gz"));
    const Program purge =
        run({"--config", config, "--purge-before", "2025-01-01", "--archive", archive},
            fixture.folder.path());
    QCOMPARE(purge.status, 1);
    QVERIFY2(purge.output.contains(QStringLiteral("Nada foi apagado")), qPrintable(purge.output));
    QVERIFY2(purge.output.contains(archive), qPrintable(purge.output));
    QVERIFY2(purge.output.contains(QStringLiteral("não há espaço livre")),
             qPrintable(purge.output));
    QCOMPARE(storedCods(*fixture.store), before);
    // A purge that fails this early must leave no record, or a later run would find one for an
    // archive that does not exist.
    QCOMPARE(CallPurge(*fixture.store).records().size(), 0);
    // An archive written in part and left behind would show up in this list.
    QCOMPARE(QDir(full).entryList(QDir::Files), QStringList());
}

void TestPurgeCommand::killedPurgeIsFinishedByTheNextRun_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("while the archive is written") << "archiving";
    QTest::newRow("once the archive is proven") << "proven";
    QTest::newRow("between batches deleted") << "deleting";
}

// Killed at a moment seen in the store, then run again: the calls of before are each in the
// archive or in the store, never both, and one purge is recorded.
void TestPurgeCommand::killedPurgeIsFinishedByTheNextRun()
{
    QFETCH(QString, moment);
    TemporaryStore fixture;
    fillStore(*fixture.store, 10'000);
    const QList<qint64> before = storedCods(*fixture.store);
    const QString config = writeSettings(fixture);
    QVERIFY(!config.isEmpty());
    const QString journal = fixture.folder.filePath(QStringLiteral("bilhetador/journal"));
    QVERIFY(QDir().mkpath(journal));
    const QString oldDay = QDir(journal).filePath(QStringLiteral("2024-12-31.raw"));
    // Makes an empty journal file for the last day before the purge day. It must outlive the
    // killed purge and be gone after the finished one, which shows that the journal is cleared
    // only at the end.
    QFile(oldDay).open(QIODevice::WriteOnly);
    const QString archive = fixture.folder.filePath(QStringLiteral("ate-2024.csv.gz"));
    const QStringList arguments = {"--config",   config,      "--purge-before",
                                   "2025-01-01", "--archive", archive};

    QObject owner;
    QProcess *purge = start(arguments, fixture.folder.path(), &owner);
    QVERIFY(purge->waitForStarted());
    CallPurge records(*fixture.store);
    // The moments follow the fields of the record as they fill: the record exists, then it has a
    // SHA-256, then ultimoCod passes 0. A purge that has gone further than the moment asked for
    // also counts as having reached it.
    auto reached = [&] {
        const QList<PurgeRecord> all = records.records();
        if (all.isEmpty())
            return false;
        const PurgeRecord &started = all.first();
        if (moment == "archiving")
            return true;
        if (moment == "proven")
            return !started.sha256.isEmpty();
        return started.ultimoCod > 0;
    };
    bool seen = false;
    // The answer is kept in seen, so leaving the loop because the purge ended leaves it false.
    for (int poll = 0; poll < 20'000 && !(seen = reached()); ++poll) {
        if (purge->waitForFinished(1))
            break;
    }
    ::kill(pid_t(purge->processId()), SIGKILL);
    purge->waitForFinished(30'000);
    QVERIFY2(seen, "the purge ended before the moment to kill it");
    QList<PurgeRecord> killed = records.records();
    QCOMPARE(killed.size(), 1);
    // The purge may finish between the last poll and the signal; the second run would then have
    // nothing to resume.
    QVERIFY2(!killed.first().concluido, "the purge ended before it was killed");
    QCOMPARE(summaryDisagreement(*fixture.store), QString());
    QVERIFY(QFile::exists(oldDay));

    const Program again = run(arguments, fixture.folder.path());
    QVERIFY2(again.status == 0, qPrintable(again.output));
    QList<qint64> archived = archivedCods(archive);
    const QList<qint64> left = storedCods(*fixture.store);
    for (const qint64 cod : left)
        QVERIFY2(!archived.contains(cod), qPrintable(QString::number(cod)));
    // Archived and remaining Cods alternate, so joining the lists needs a sort: 1, 3 and 2, 4
    // become 1, 2, 3, 4. Duplicates survive the sort, so a call held twice breaks the comparison
    // just as a lost one does.
    QList<qint64> all = archived + left;
    std::sort(all.begin(), all.end());
    QCOMPARE(all, before);
    QCOMPARE(archived.size(), before.size() / 2);
    QCOMPARE(summaryDisagreement(*fixture.store), QString());
    const QList<PurgeRecord> done = records.records();
    QCOMPARE(done.size(), 1);
    QVERIFY(done.first().concluido);
    // The record must count the calls of both runs, 5,000 in all, and not just those deleted after
    // the restart.
    QCOMPARE(done.first().chamadas, archived.size());
    QVERIFY(!QFile::exists(oldDay));
    // No working file of the killed run may stay beside the archive.
    QCOMPARE(QDir(fixture.folder.path()).entryList({"*.parcial"}, QDir::Files), QStringList());
    // The checksum on record must still match the file after the interruption.
    QCOMPARE(run({"--config", config, "--verify-archive", archive}, fixture.folder.path()).status,
             0);
}

void TestPurgeCommand::verifyArchiveStatuses()
{
    TemporaryStore fixture;
    fillStore(*fixture.store, 10);
    const QString config = writeSettings(fixture);
    QVERIFY(!config.isEmpty());
    const QString archive = fixture.folder.filePath(QStringLiteral("ate-2024.csv.gz"));
    QCOMPARE(run({"--config", config, "--purge-before", "2025-01-01", "--archive", archive},
                 fixture.folder.path())
                 .status,
             0);
    const Program good =
        run({"--config", config, "--verify-archive", archive}, fixture.folder.path());
    QCOMPARE(good.status, 0);
    QVERIFY2(good.output.contains(QStringLiteral("confere")), qPrintable(good.output));

    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Flipping one bit changes the byte whatever it held and keeps the file's length, so the
    // length alone cannot give the change away. The archive must be longer than 20 bytes for this.
    bytes[20] = char(bytes[20] ^ 0x40);
    // readAll left the position at the end; without the seek the bytes would be appended instead
    // of replacing the old ones.
    file.seek(0);
    file.write(bytes);
    file.close();
    const Program tampered =
        run({"--config", config, "--verify-archive", archive}, fixture.folder.path());
    QCOMPARE(tampered.status, 1);
    QVERIFY2(tampered.output.contains(QStringLiteral("SHA-256")), qPrintable(tampered.output));
    QVERIFY2(tampered.output.contains(archive), qPrintable(tampered.output));
}

// The same purge started twice at the same moment: one does it, the other says so and touches
// nothing, and the archive answers for every call it holds.
void TestPurgeCommand::twoPurgesAtOnceMakeOne()
{
    TemporaryStore fixture;
    fillStore(*fixture.store, 20000);
    const QList<qint64> before = storedCods(*fixture.store);
    const QString config = writeSettings(fixture);
    QVERIFY(!config.isEmpty());
    const QString archive = fixture.folder.filePath(QStringLiteral("ate-2024.csv.gz"));
    const QStringList arguments = {"--config",   config,      "--purge-before",
                                   "2025-01-01", "--archive", archive};
    QObject owner;
    QProcess *first = start(arguments, fixture.folder.path(), &owner);
    // Started without waiting for the first, with the same store, data folder and archive path, so
    // that the two compete for all of them.
    QProcess *second = start(arguments, fixture.folder.path(), &owner);
    QVERIFY(first->waitForFinished(120'000) && second->waitForFinished(120'000));
    // Exit statuses are not negative, so a sum of 1 means one 0 and one 1, whichever process won.
    QCOMPARE(first->exitCode() + second->exitCode(), 1);

    const QList<PurgeRecord> recorded = CallPurge(*fixture.store).records();
    QCOMPARE(recorded.size(), 1);
    QVERIFY(recorded.first().concluido);
    QList<qint64> together = storedCods(*fixture.store) + archivedCods(archive);
    std::sort(together.begin(), together.end());
    // A call archived by both processes, or deleted without being archived, would make this list
    // differ from the earlier one.
    QCOMPARE(together, before);
    QCOMPARE(run({"--config", config, "--verify-archive", archive}, fixture.folder.path()).status,
             0);
}

QTEST_GUILESS_MAIN(TestPurgeCommand)
#include "tst_purgecommand.moc"
