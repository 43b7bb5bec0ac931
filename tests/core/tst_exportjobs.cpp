/*
 * Runs background exports on real folders and checks the job's state, its file and what is left in
 * the folder. finished() starts a job, waits, and looks it up again in its owner's list; the
 * writers come from lines(), HeldWriter or a lambda in the test. Files are judged by the separate
 * gzip program, which refuses a file cut short. A restart is played by constructing a second
 * ExportJobs on the same folder, so only what is on disk passes from one to the other.
 */
#include "common/failure.h"
#include "files/callexport.h"
#include "files/exportjobs.h"
#include "store/storesql.h"
#include "storefixture.h"

#include <csignal>
#include <future>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <sys/wait.h>
#include <unistd.h>

// Exports made in the background: every call once in a file written whole, one job at a time per
// login, a file only its owner fetches, kept for the days set, and a job a stop cut short failed
// after the restart with nothing half written left behind.
class TestExportJobs : public QObject
{
    Q_OBJECT
private slots:
    void largeExportArrivesWhole();
    void oneJobAtATimePerLogin();
    void fileIsOnlyItsOwners_data();
    void fileIsOnlyItsOwners();
    void expiredJobsAreRemoved();
    void failedWriteOffersNoFile();
    void killedJobIsFailedAfterRestart();
};

namespace {

constexpr qint64 kLargeExport = 300'000;

// Calls spread over December 2026, made by the store itself so that hundreds of thousands take
// seconds.
void fillDecember(CallStore &store, qint64 calls)
{
    store.open();
    store.inTransaction(QStringLiteral("fill"), [&] {
        // The bound is calls - 1 because i starts at 0: 300,000 calls give i from 0 to 299,999.
        // The days run from the 1st to the 31st and the times from 07:00:00 (25,200 s) to
        // 18:59:59. arg() fills only %1, so printf's %08d reaches SQLite as it is and makes each
        // number different.
        runSql(store,
               QStringLiteral(
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                   "INSERT INTO Tbl_Simples (Ramal, Tronco, Data_Final, Hora_Final, \"Duraçao\", "
                   "Numero_Disc, Cod_Usuario, Tipo_Chamada, Estacao, Classe, Custo, Segundos) "
                   "SELECT CAST(2000 + i % 300 AS TEXT), '0012', "
                   "date('2026-12-01', '+' || (i % 31) || ' days'), "
                   "time(25200 + i % 43200, 'unixepoch'), '0:01:00', "
                   "printf('011%08d', i), '0042', 'S', 'pc1', 'LOCAL', 25, 60 FROM n")
                   .arg(calls - 1),
               {}, QStringLiteral("fill"));
    });
}

// Both ends must count: fillDecember() puts calls on the 31st too, and the export is expected to
// bring them all.
CallFilter december()
{
    CallFilter filter;
    filter.inicio = QDate(2026, 12, 1);
    filter.fim = QDate(2026, 12, 31);
    return filter;
}

// Returns a value, so QVERIFY cannot be used here; a failure ends the whole program through
// qFatal. A gzip that ends with an error, as on a truncated file, counts as a failure too.
QByteArray gunzipped(const QString &path)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    if (!gzip.waitForFinished(120'000) || gzip.exitCode() != 0)
        qFatal("gzip -dc: %s", gzip.readAllStandardError().constData());
    return gzip.readAllStandardOutput();
}

// A writer whose first bytes are written and then waits until it is let go.
struct HeldWriter
{
    std::promise<void> release;
    // Taken from release, so it has to be declared after it. It is shared because a plain future
    // can only be moved, and a lambda holding one could not be copied.
    std::shared_future<void> released{release.get_future().share()};

    // The writer holds its own copy of the future and no reference to this object. The 0 it
    // returns is the number of calls: only a heading was written.
    ExportJobs::Writer writer()
    {
        return [future = released](QIODevice &device) {
            device.write("Cod\n");
            future.wait();
            return qint64(0);
        };
    }
};

// Writes the numbers from 0 up, one to a line: lines(3) gives "0\n1\n2\n" and returns 3.
ExportJobs::Writer lines(qint64 count)
{
    return [count](QIODevice &device) {
        for (qint64 each = 0; each < count; ++each)
            device.write(QByteArray::number(each) + '\n');
        return count;
    };
}

// The login must have no job running, or start() refuses and the program ends. The job is looked
// up again after waitForAll() because the one start() returned is a copy from when it was still
// running.
ExportJobs::Job finished(ExportJobs &jobs, const QString &login, ExportJobs::Writer writer)
{
    const std::optional<ExportJobs::Job> started = jobs.start(login, std::move(writer));
    if (!started)
        qFatal("the export did not start");
    jobs.waitForAll();
    for (const ExportJobs::Job &job : jobs.jobsOf(login)) {
        if (job.id == started->id)
            return job;
    }
    qFatal("the export is not listed");
}

// Hidden files are listed too, so that a leftover whose name begins with a dot would also be seen.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

void TestExportJobs::largeExportArrivesWhole()
{
    if (testingPostgres())
        QSKIP("the calls are made by SQLite's own statement");
    TemporaryStore fixture;
    fillDecember(*fixture.store, kLargeExport);
    const QString folder = fixture.folder.filePath(QStringLiteral("exportacoes"));
    ExportJobs jobs(folder, 7);
    // Captured by value, so the writer reads no part of the fixture from the job's thread.
    const StoreConfig config = fixture.config;
    const ExportJobs::Job job = finished(jobs, QStringLiteral("ana"), [config](QIODevice &device) {
        // The job's own connection: the request's belongs to another thread.
        CallStore store(config, uniqueName("job"));
        store.open();
        CallQuery query(store, december());
        return writeCallsCsv(query, device, SpreadsheetEncoding::Utf8WithBom,
                             QStringLiteral("a exportação"));
    });
    QCOMPARE(job.state, ExportJobs::State::Ready);
    QCOMPARE(job.calls, kLargeExport);
    // Masks the two read bits and expects neither: the group and other users cannot list the
    // exports.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    // Splitting at each line end gives the heading, one piece per call and an empty piece after
    // the last line end: 300,002 in all. The empty last piece shows that the final line was
    // finished.
    const QList<QByteArray> rows =
        gunzipped(jobs.fileOf(QStringLiteral("ana"), job.id)).split('\n');
    // The literal is in two parts because a hexadecimal escape takes every hex digit that follows:
    // joined, the C of "Cod" would be read into \xBF.
    QVERIFY(rows.constFirst().startsWith("\xEF\xBB\xBF"
                                         "Cod;"));
    QCOMPARE(rows.constLast(), QByteArray());
    QSet<qint64> cods;
    for (qsizetype line = 1; line < rows.size() - 1; ++line)
        cods.insert(rows[line].left(rows[line].indexOf(';')).toLongLong());
    // The number of rows and the number of different Cods are both needed, since a set hides
    // repeats. With the lowest 1 and the highest 300,000, they prove each Cod came exactly once; a
    // row that did not start with a number would give 0 and fail the minimum.
    QCOMPARE(rows.size() - 2, kLargeExport);
    QCOMPARE(cods.size(), kLargeExport);
    QCOMPARE(*std::min_element(cods.cbegin(), cods.cend()), 1);
    QCOMPARE(*std::max_element(cods.cbegin(), cods.cend()), kLargeExport);
}

void TestExportJobs::oneJobAtATimePerLogin()
{
    QTemporaryDir folder;
    ExportJobs jobs(folder.path(), 7);
    // Declared after jobs, so destroyed before it: if a check below fails early, the abandoned
    // promise makes the future ready and the writer ends instead of waiting for ever.
    HeldWriter held;
    const std::optional<ExportJobs::Job> first = jobs.start(QStringLiteral("ana"), held.writer());
    QVERIFY(first);
    QCOMPARE(first->state, ExportJobs::State::Running);
    QVERIFY(!jobs.start(QStringLiteral("ana"), lines(1)));
    // Another login's export is its own.
    QVERIFY(jobs.start(QStringLiteral("bruno"), lines(1)));
    // A file not yet whole is not offered.
    QCOMPARE(jobs.fileOf(QStringLiteral("ana"), first->id), QString());
    // Lets the writer return. Everything checked before this line sees the job certainly
    // unfinished, with no dependence on timing.
    held.release.set_value();
    jobs.waitForAll();
    QVERIFY(!jobs.fileOf(QStringLiteral("ana"), first->id).isEmpty());
    QVERIFY(jobs.start(QStringLiteral("ana"), lines(1)));
}

void TestExportJobs::fileIsOnlyItsOwners_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("id"); // empty: the job's
    QTest::addColumn<bool>("fetched");
    QTest::newRow("owner") << QStringLiteral("ana") << QString() << true;
    QTest::newRow("another login") << QStringLiteral("bruno") << QString() << false;
    QTest::newRow("login differing in case") << QStringLiteral("Ana") << QString() << false;
    QTest::newRow("unknown job") << QStringLiteral("ana") << QString(32, u'0') << false;
    // An id that would lead out of the folder if joined to its path; no file may be given for it.
    QTest::newRow("path for a job") << QStringLiteral("ana") << QStringLiteral("../dados") << false;
}

void TestExportJobs::fileIsOnlyItsOwners()
{
    QFETCH(QString, login);
    QFETCH(QString, id);
    QFETCH(bool, fetched);
    QTemporaryDir folder;
    ExportJobs jobs(folder.path(), 7);
    const ExportJobs::Job job = finished(jobs, QStringLiteral("ana"), lines(3));
    // The job's id exists only once the job has been started, after the rows were made, so a row
    // cannot name it.
    const QString path = jobs.fileOf(login, id.isEmpty() ? job.id : id);
    QCOMPARE(!path.isEmpty(), fetched);
    if (fetched)
        QCOMPARE(gunzipped(path), QByteArray("0\n1\n2\n"));
    QVERIFY(jobs.jobsOf(QStringLiteral("bruno")).isEmpty());
}

void TestExportJobs::expiredJobsAreRemoved()
{
    QTemporaryDir folder;
    // Taken before either job starts, and passed on as the moment of removal, so no real days need
    // to pass. With 7 days kept, 6 days later is too early for both jobs and 8 days later is late
    // enough, a day's margin on each side.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    QString id;
    QString workbookId;
    {
        ExportJobs jobs(folder.path(), 7);
        id = finished(jobs, QStringLiteral("ana"), lines(1)).id;
        // startSaving() hands the writer a path, not an open device, and the writer makes the file
        // itself. The result is used unchecked because finished() has already ended the login's
        // earlier job.
        workbookId = jobs.startSaving(QStringLiteral("ana"), ExportJobs::Kind::Xlsx,
                                      [](const QString &path) {
                                          QFile file(path);
                                          file.open(QIODevice::WriteOnly);
                                          file.write("PK");
                                          return qint64(1);
                                      })
                         ->id;
        jobs.waitForAll();
        QCOMPARE(jobs.removeExpired(started.addDays(6)), 0);
    }
    // The days, and which file is whose, count across a restart.
    ExportJobs jobs(folder.path(), 7);
    QVERIFY(jobs.fileOf(QStringLiteral("ana"), id).endsWith(QStringLiteral(".csv.gz")));
    QVERIFY(jobs.fileOf(QStringLiteral("ana"), workbookId).endsWith(QStringLiteral(".xlsx")));
    QCOMPARE(jobs.removeExpired(started.addDays(8)), 2);
    QVERIFY(jobs.jobsOf(QStringLiteral("ana")).isEmpty());
    // The jobs' own .json records must go as well, not only the two exported files.
    QCOMPARE(filesIn(folder.path()), QStringList());
}

void TestExportJobs::failedWriteOffersNoFile()
{
    QTemporaryDir folder;
    ExportJobs jobs(folder.path(), 7);
    const ExportJobs::Job job = finished(jobs, QStringLiteral("ana"), [](QIODevice &device) {
        // A megabyte goes out before the failure, so there is unfinished output to get rid of.
        device.write(QByteArray(1 << 20, 'x'));
        throw Failure(QStringLiteral("Disco cheio."));
        // Not reached, but it gives the lambda the qint64 result a writer must have.
        return qint64(0);
    });
    QCOMPARE(job.state, ExportJobs::State::Failed);
    QCOMPARE(job.problem, QStringLiteral("Disco cheio."));
    QCOMPARE(jobs.fileOf(QStringLiteral("ana"), job.id), QString());
    QCOMPARE(filesIn(folder.path()), QStringList{job.id + QStringLiteral(".json")});
    // A failed job does not hold the login's turn.
    QVERIFY(jobs.start(QStringLiteral("ana"), lines(1)));
}

void TestExportJobs::killedJobIsFailedAfterRestart()
{
    QTemporaryDir folder;
    // fork() copies only the calling thread, so the child makes its own ExportJobs and the job's
    // thread starts there.
    const pid_t child = fork();
    if (child == 0) {
        // The portal killed in the middle of writing: a megabyte is written, then SIGKILL.
        ExportJobs jobs(folder.path(), 7);
        jobs.start(QStringLiteral("ana"), [](QIODevice &device) {
            device.write(QByteArray(1 << 20, 'x'));
            ::raise(SIGKILL);
            return qint64(0);
        });
        // Keeps the child alive until the writer kills it. If that did not happen, the child would
        // leave with 0 and the parent's WIFSIGNALED check would fail.
        jobs.waitForAll();
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    const QStringList left = filesIn(folder.path());
    QCOMPARE(left.size(), 1);
    // Where the file system cannot make a file without a name, a half written file keeps the
    // name it was given beside the final one.
    const QString id = left.constFirst().section(u'.', 0, 0);
    QFile half(folder.filePath(ExportJobs::fileName(id, ExportJobs::Kind::CsvGz) +
                               QStringLiteral(".Xy12Ab")));
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write(QByteArray(1000, 'x'));
    half.close();

    // Constructed only now, with the half written file in place, so the restart has both the
    // interrupted job and its leftover to deal with.
    ExportJobs jobs(folder.path(), 7);
    const QList<ExportJobs::Job> listed = jobs.jobsOf(QStringLiteral("ana"));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.constFirst().state, ExportJobs::State::Failed);
    QVERIFY(listed.constFirst().problem.contains(QStringLiteral("interrompida")));
    QCOMPARE(filesIn(folder.path()), QStringList{listed.constFirst().id + QStringLiteral(".json")});
    QVERIFY(jobs.start(QStringLiteral("ana"), lines(1)));
}

QTEST_GUILESS_MAIN(TestExportJobs)
#include "tst_exportjobs.moc"
