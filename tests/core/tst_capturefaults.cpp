/*
 * Feeds generated records to a CapturePipeline, or to replayJournalFile, while something is
 * broken: a journal that cannot be written, a full filesystem, a deleted or locked store. The
 * pipeline writes bytes to the raw journal before it stores the calls, so the journal is the
 * measure. Most tests compare the stored calls with the records sent, and some also with the
 * journal's lines, in order and without doubles. A classic record takes 66 bytes with its closing
 * CR, which the sizes and offsets below rely on.
 */
#include "capture/capturepipeline.h"
#include "capture/journalreplay.h"
#include "record/layoutfile.h"
#include "recordgenerator.h"
#include "recordingnotifier.h"
#include "store/calllist.h"
#include "store/capturedcalls.h"
#include "storefixture.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// The faults an unattended PC meets: a full disk, a replayed copy of the journal, a store file
// deleted under capture. Whatever happens, the calls stored are exactly the records the journal
// holds, each once.
class TestCaptureFaults : public QObject
{
    Q_OBJECT
private slots:
    void fullDiskKeepsBytesInOrder();
    void filledFilesystemLeavesNoTornRecord();
    void stopSavesWhatCouldNotBeJournaled();
    void stopSaysWhatWasLost();
    void storeFileDeletedUnderCapture();
    void replayOfRenamedCopyLeavesCaptureAlone();
    void replayIntoRestoredStoreAddsOnlyWhatIsMissing();
    void replayKnowsCallsWhoseLayoutLeavesFieldsOut();
    void filesArePrivate();
};

namespace {

// What the store should hold for the journal: one call per whole line, in order.
QStringList callsInJournal(const QString &journalDirectory)
{
    // The files are joined in name order before the split, so a line begun in one file and ended
    // in the next would still be read as one.
    QByteArray bytes;
    const QDir directory(journalDirectory);
    for (const QString &name :
         directory.entryList({QStringLiteral("*.raw")}, QDir::Files, QDir::Name)) {
        QFile file(directory.filePath(name));
        file.open(QIODevice::ReadOnly);
        bytes += file.readAll();
    }
    QStringList calls;
    QList<QByteArray> lines = bytes.split('\r');
    // What follows the last CR is an unfinished line or nothing. split() gives at least one piece,
    // so this holds for an empty journal too.
    lines.removeLast(); // the line in progress
    // A call is reduced to its first six characters, trimmed, and the eight from position 22: the
    // same form as Rig::expected(), so that the two lists can be compared.
    for (const QByteArray &line : std::as_const(lines))
        calls << QString::fromLatin1(line.left(6).trimmed() + ' ' + line.mid(22, 8));
    return calls;
}

// The order of the members matters: journal needs the directory, which needs the fixture, and the
// pipeline takes references to the store, the journal and the notifier declared above it.
struct Rig
{
    TemporaryStore fixture{100};
    QString journalDirectory = fixture.folder.filePath(QStringLiteral("journal"));
    RawJournal journal{journalDirectory};
    RecordingNotifier notifier;
    CapturePipeline pipeline{*fixture.store, journal, notifier, RegionalSettings(),
                             QStringLiteral("pc1")};
    RecordGenerator generator{21};
    QList<QByteArray> sent;

    Rig()
    {
        // Far longer than a test runs, so that a retry happens when the test calls for it, through
        // receive() or retryStore(), and not at a chance moment.
        pipeline.setRetryInterval(60'000);
        pipeline.start();
    }

    // Hands count records to the pipeline in a single receive() and returns those bytes. The list
    // sent keeps them without the CR, as the expected result.
    QByteArray send(int count)
    {
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            sent << generator.record();
            bytes += sent.last() + '\r';
        }
        pipeline.receive(bytes);
        return bytes;
    }
    QString todaysJournal() const
    {
        return QDir(journalDirectory).filePath(RawJournal::fileNameFor(QDate::currentDate()));
    }
    QStringList expected() const
    {
        QStringList calls;
        for (const QByteArray &record : sent)
            calls << QString::fromLatin1(record.left(6).trimmed() + ' ' + record.mid(22, 8));
        return calls;
    }
};

// The journal's file for today is /dev/full until the guard goes.
struct FullJournal
{
    QString path;
    explicit FullJournal(const QString &journalPath) : path(journalPath)
    {
        // The folder may not be there yet, and a link cannot be made over an existing name, so any
        // file is removed first. Writing to /dev/full fails with "no space left".
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        QFile::link(QStringLiteral("/dev/full"), path);
    }
    // Removes the link and not the device it points to. If a test has let a real journal file take
    // its place, that file goes instead, so the journal must be checked before the guard ends.
    ~FullJournal() { QFile::remove(path); }
};

} // namespace

void TestCaptureFaults::fullDiskKeepsBytesInOrder()
{
    Rig disk;
    FullJournal full(disk.todaysJournal());
    disk.send(3);
    disk.send(1);
    // Calls that are not in the journal yet must not reach the store, or the store would hold what
    // the journal does not. Two failed sends give one message.
    QCOMPARE(CallList(*disk.fixture.store).countCalls(), 0);
    QCOMPARE(disk.notifier.messages.size(), 1);
    QVERIFY2(disk.notifier.messages.first().contains("não há espaço livre no dispositivo"),
             qPrintable(disk.notifier.messages.first()));

    QFile::remove(full.path);
    // With the link gone, this send must first write the four records that were waiting and then
    // its own.
    disk.send(1);
    QCOMPARE(storedCallTimes(*disk.fixture.store), disk.expected());
    QCOMPARE(callsInJournal(disk.journalDirectory), disk.expected());
    // The position stored for the station has caught up with the end of the file: five records,
    // 330 bytes.
    QCOMPARE(CapturedCalls(*disk.fixture.store).journalPosition("pc1").offset,
             QFileInfo(full.path).size());
    QVERIFY(disk.notifier.messages.last().contains("nada do que foi recebido se perdeu"));
}

void TestCaptureFaults::filledFilesystemLeavesNoTornRecord()
{
    if (::geteuid() != 0)
        QSKIP("a small filesystem that fills needs root to mount a tmpfs");
    Rig rig;
    const QString small = rig.fixture.folder.filePath(QStringLiteral("small"));
    QDir().mkpath(small);
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("this machine does not let the test mount a tmpfs");
    // Declared before the journal, the pipeline and the filler, so it runs after they are
    // destroyed; a file still open would keep the filesystem busy and make umount fail.
    auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(small).constData()); });
    RawJournal journal(QDir(small).filePath(QStringLiteral("journal")));
    RecordingNotifier notifier;
    CapturePipeline pipeline(*rig.fixture.store, journal, notifier, RegionalSettings(), "pc1");
    pipeline.start();
    // A record already in the journal, then a filler that leaves less room than a record.
    RecordGenerator generator(3);
    QList<QByteArray> sent{generator.record()};
    pipeline.receive(sent.last() + '\r');
    QFile filler(QDir(small).filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1024, 'x');
    // flush() is part of the condition because QFile buffers: write() alone would go on succeeding
    // after the disk is full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    QByteArray burst;
    // 200 records make 13,200 bytes. tmpfs gives out space in whole pages, so the journal may
    // still grow within its last page and the write can be cut in the middle of a record.
    for (int i = 0; i < 200; ++i) {
        sent << generator.record();
        burst += sent.last() + '\r';
    }
    pipeline.receive(burst);
    const QString today =
        QDir(journal.directory()).filePath(RawJournal::fileNameFor(QDate::currentDate()));
    // A remainder would be the torn start of a record, and the bytes written after it would then
    // run on from the wrong place.
    QCOMPARE(QFileInfo(today).size() % 66, 0); // whole records only
    QVERIFY(notifier.messages.first().contains("não há espaço livre no dispositivo"));

    QVERIFY(filler.remove());
    // Nothing more is received here: this pipeline keeps its own retry interval and has to recover
    // by itself once the filler is gone.
    QTRY_COMPARE_WITH_TIMEOUT(CallList(*rig.fixture.store).countCalls(), sent.size(), 5000);
    QStringList expected;
    for (const QByteArray &record : sent)
        expected << QString::fromLatin1(record.left(6).trimmed() + ' ' + record.mid(22, 8));
    QCOMPARE(storedCallTimes(*rig.fixture.store), expected);
    QCOMPARE(callsInJournal(journal.directory()), expected);
}

void TestCaptureFaults::stopSavesWhatCouldNotBeJournaled()
{
    Rig rig;
    FullJournal full(rig.todaysJournal());
    // Three whole records and ten bytes of a fourth, 208 bytes in all, can be neither journaled
    // nor stored when the stop comes.
    QByteArray waiting = rig.send(3);
    waiting += rig.sent.first().left(10);
    rig.pipeline.receive(rig.sent.first().left(10));
    QTemporaryDir emergency;
    // The folders are tried in order. Nothing can be created under /proc, so the second must be
    // used. The result is still false, as the bytes did not reach the journal.
    QVERIFY(!rig.pipeline.finish({QStringLiteral("/proc/nao/pode"), emergency.path()}));
    const QStringList saved = QDir(emergency.path()).entryList(QDir::Files);
    QCOMPARE(saved.size(), 1);
    QFile file(QDir(emergency.path()).filePath(saved.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), waiting);
    QVERIFY(rig.notifier.messages.last().contains(file.fileName()));
    // The unfinished record counts in the bytes but not in the lines: 208 bytes, 3 lines.
    QVERIFY(rig.notifier.messages.last().contains(
        QStringLiteral("%1 bytes (3 linhas)").arg(waiting.size())));
}

void TestCaptureFaults::stopSaysWhatWasLost()
{
    Rig rig;
    {
        FullJournal full(rig.todaysJournal());
        rig.send(2);
        // With no folder that can be written, the message has to state the loss: two records of 66
        // bytes.
        QVERIFY(!rig.pipeline.finish({QStringLiteral("/proc/nao/pode")}));
        QVERIFY(rig.notifier.messages.last().contains("132 bytes (2 linhas)"));
        QVERIFY(rig.notifier.messages.last().contains("se perderam"));
    }
    // With nothing waiting, a stop is clean.
    Rig clean;
    clean.send(2);
    QVERIFY(clean.pipeline.finish({}));
}

void TestCaptureFaults::storeFileDeletedUnderCapture()
{
    if (testingPostgres())
        QSKIP("a PostgreSQL store has no file to delete");
    Rig rig;
    rig.send(3);
    // SQLite keeps recent writes in the -wal file, so all three go. An open file that is deleted
    // still takes writes without an error, so the pipeline has to notice the loss by other means.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(rig.fixture.config.database + QLatin1String(suffix));
    rig.send(2);
    rig.send(1);
    QCOMPARE(rig.notifier.messages.size(), 1);
    QVERIFY(rig.notifier.messages.first().contains("apagado ou substituído"));
    // The new file holds everything the journal holds.
    CallStore reader(rig.fixture.config, uniqueName("reader"));
    // Six calls are expected. The first three were stored in the deleted file, so they can come
    // only from the journal. The reader opens its own connection by path and so sees the new file.
    QCOMPARE(storedCallTimes(reader), rig.expected());
}

void TestCaptureFaults::replayOfRenamedCopyLeavesCaptureAlone()
{
    Rig rig;
    rig.send(3);
    const JournalPosition before = CapturedCalls(*rig.fixture.store).journalPosition("pc1");
    QString copy;
    {
        // Holding the lock keeps the pipeline from storing: the next two records reach the journal
        // and wait there. The copy therefore has five records, of which the store knows three.
        StoreLock lock(rig.fixture.config);
        rig.send(2); // waits in the live journal
        QVERIFY(!rig.pipeline.isStoring());
        copy = rig.fixture.folder.filePath(QStringLiteral("backup.raw"));
        QVERIFY(QFile::copy(rig.todaysJournal(), copy));
    }
    CallStore other(rig.fixture.config, uniqueName("replay"));
    RecordingNotifier replayNotifier;
    const ReplayOutcome outcome = replayJournalFile(
        copy, other, rig.journal, LineDecoder(RecordLayout::classic(), RegionalSettings()), "pc1");
    // The copy is called backup.raw, so it cannot have been matched to today's journal by its
    // name.
    QCOMPARE(outcome.journalFile, RawJournal::fileNameFor(QDate::currentDate()));
    QCOMPARE(outcome.stored, 0);
    QCOMPARE(outcome.beforeStationPosition, 3);
    // The two waiting records are left for the live capture; stored by the replay as well, they
    // would be there twice.
    QCOMPARE(outcome.leftToCapture, 2);
    // Had the replay moved the station's position, the capture would go on from there and skip its
    // two waiting records.
    QCOMPARE(CapturedCalls(other).journalPosition("pc1"), before);

    rig.pipeline.retryStore();
    QCOMPARE(storedCallTimes(*rig.fixture.store), rig.expected());
    QCOMPARE(callsInJournal(rig.journalDirectory), rig.expected());
}

void TestCaptureFaults::replayIntoRestoredStoreAddsOnlyWhatIsMissing()
{
    Rig station;
    station.send(4);
    QFile journalFile(station.todaysJournal());
    QVERIFY(journalFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = journalFile.readAll();
    // Writes the first size bytes of the journal under another name. The file closes as the lambda
    // returns, so the copy is complete when it is replayed.
    auto copyOf = [&](const QString &name, qsizetype size) {
        const QString path = station.fixture.folder.filePath(name);
        QFile copy(path);
        copy.open(QIODevice::WriteOnly);
        copy.write(bytes.left(size));
        return path;
    };
    // An older backup held the first two lines; the copy is named as a journal file's backup.
    const QString older = copyOf(QStringLiteral("antigo.raw"), 2 * 66);
    const QString copy = copyOf(QStringLiteral("2026-12-15.raw.bak"), bytes.size());

    // A store restored on another PC, without this station's journal.
    TemporaryStore target;
    QTemporaryDir otherJournal;
    RawJournal journal(otherJournal.path());
    RecordingNotifier notifier;
    auto replay = [&](const QString &path) {
        return replayJournalFile(path, *target.store, journal,
                                 LineDecoder(RecordLayout::classic(), RegionalSettings()), "pc1");
    };
    // The older copy puts calls 1 and 2 in the store. The full one then adds 3 and 4 and finds two
    // there, and a second run finds four and adds none.
    QCOMPARE(replay(older).stored, 2);
    const ReplayOutcome first = replay(copy);
    // This PC's journal is empty, so here the day's file comes from the copy's own name, without
    // the .bak.
    QCOMPARE(first.journalFile, QStringLiteral("2026-12-15.raw"));
    QCOMPARE(first.stored, 2);
    QCOMPARE(first.alreadyStored, 2);
    const ReplayOutcome second = replay(copy);
    QCOMPARE(second.stored, 0);
    QCOMPARE(second.alreadyStored, 4);
    QCOMPARE(storedCallTimes(*target.store), station.expected());
    // Replaying another PC's copy must not set a position for the station, as that would point
    // into a journal this PC does not have.
    QVERIFY(CapturedCalls(*target.store).journalPosition("pc1").isNull());
    QVERIFY(second.summary(copy).contains("4 já estavam no banco"));
}

// Most exchanges print no call type, and an incoming call no user code: those fields are stored
// empty, and a call stored so is still one the store holds.
void TestCaptureFaults::replayKnowsCallsWhoseLayoutLeavesFieldsOut()
{
    const RecordLayout layout = parseLayout(QStringLiteral("[Layout]\n"
                                                           "format=separated\n"
                                                           "separator=;\n"
                                                           "recordEnd=LF\n"
                                                           "[Fields]\n"
                                                           "Data_Final=1,dd/MM/yyyy\n"
                                                           "Hora_Final=2,hh:mm:ss\n"
                                                           "Ramal=3\n"
                                                           "Numero_Disc=4\n"
                                                           "Duracao=5,seconds\n"
                                                           "Cod_Usuario=6\n"),
                                            QStringLiteral("sem-tipo"), QStringLiteral("teste"));
    TemporaryStore target;
    QTemporaryDir otherJournal;
    RawJournal journal(otherJournal.path());
    const QString path = target.folder.filePath(QStringLiteral("recebido.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The second line leaves both duration and user code blank, and the layout names no field for
    // call type. If blank and missing values did not compare as equal, the second replay would
    // store these calls again.
    file.write("15/12/2026;10:00:00;2001;033334444;60;0042\n"
               "15/12/2026;10:05:00;2002;1133224455;;\n");
    file.close();
    auto replay = [&] {
        return replayJournalFile(path, *target.store, journal,
                                 LineDecoder(layout, RegionalSettings()), "pc1");
    };
    QCOMPARE(replay().stored, 2);
    const ReplayOutcome again = replay();
    QCOMPARE(again.stored, 0);
    QCOMPARE(again.alreadyStored, 2);
}

void TestCaptureFaults::filesArePrivate()
{
    if (testingPostgres())
        QSKIP("the store's files are the server's");
    // Under this mask new folders would be 0755 and new files 0644, so the modes checked below
    // have to come from the program's own doing. The mask belongs to the whole process, hence the
    // guard.
    const mode_t previous = ::umask(022);
    auto restore = qScopeGuard([&] { ::umask(previous); });
    QTemporaryDir folder;
    StoreConfig config;
    // The folder dados does not exist yet, so its mode shows how the program creates it.
    config.database = folder.filePath(QStringLiteral("dados/Mev.sqlite"));
    CallStore store(config, uniqueName("private"));
    RawJournal journal(folder.filePath(QStringLiteral("dados/journal")));
    RecordingNotifier notifier;
    CapturePipeline pipeline(store, journal, notifier, RegionalSettings(), "pc1");
    pipeline.start();
    RecordGenerator generator(4);
    // One call is enough to bring the journal file and the store's -wal file into being before
    // their modes are read.
    pipeline.receive(generator.record() + '\r');
    QCOMPARE(CallList(store).countCalls(), 1);
    // The structure starts as zeros, so a file that is not there gives mode 0 and fails the
    // comparison. The mask 0777 leaves out the bits for the file's type.
    auto mode = [](const QString &path) {
        struct stat status
        {
        };
        ::stat(QFile::encodeName(path).constData(), &status);
        return status.st_mode & 0777;
    };
    QCOMPARE(mode(folder.filePath(QStringLiteral("dados"))), mode_t(0700));
    QCOMPARE(mode(journal.directory()), mode_t(0700));
    for (const QString &file :
         {config.database, config.database + QStringLiteral("-wal"),
          QDir(journal.directory()).filePath(RawJournal::fileNameFor(QDate::currentDate()))})
        QCOMPARE(mode(file), mode_t(0600));
}

QTEST_GUILESS_MAIN(TestCaptureFaults)
#include "tst_capturefaults.moc"
