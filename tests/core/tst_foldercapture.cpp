#include "capture/capturepipeline.h"
#include "ciscocdr.h"
#include "input/folder/folderinput.h"
#include "recordingnotifier.h"
#include "settings/appsettings.h"
#include "store/calllist.h"
#include "store/capturedcalls.h"
#include "store/storebackup.h"
#include "storefixture.h"

#include <cstdio>
#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

// Call records read from the files of a folder, as a billing server receives them: each record
// stored once whatever happens to the files, the store or the process between two reads.
class TestFolderCapture : public QObject
{
    Q_OBJECT
private slots:
    void readsEachFileFromItsStartThenAsItGrows();
    void unfinishedRecordIsKeptAfterAMinute();
    void fileReadAgainFromItsStart_data();
    void fileReadAgainFromItsStart();
    void storeFailureReadsNothingTwice_data();
    void storeFailureReadsNothingTwice();
    void renamedFileGoesOn_data();
    void renamedFileGoesOn();
    void specialFilesArePassedOver();
    void storeRestoredFromACopy();
};

namespace {

using ciscocdr::kTitle;
using ciscocdr::record;

QStringList numbers(std::initializer_list<int> calls)
{
    return ciscocdr::dialled(calls);
}

RecordLayout ciscoLayout()
{
    InputSettings input;
    input.layout = QStringLiteral("cisco-cucm");
    return input.recordLayout({});
}

struct Rig
{
    TemporaryStore fixture{100};
    QString cdrFolder = fixture.folder.filePath(QStringLiteral("cdr"));
    RawJournal journal{fixture.folder.filePath(QStringLiteral("journal"))};
    RecordingNotifier notifier;
    std::unique_ptr<CapturePipeline> pipeline;
    std::unique_ptr<FolderInput> input;

    Rig()
    {
        QDir().mkpath(cdrFolder);
        restart();
    }

    // A new pipeline and folder input over the same store, journal and files, as after the
    // process died.
    void restart()
    {
        input.reset();
        pipeline.reset();
        fixture.store =
            std::make_unique<CallStore>(fixture.config, TemporaryStore::connectionName());
        pipeline =
            std::make_unique<CapturePipeline>(*fixture.store, journal, notifier, RegionalSettings(),
                                              QStringLiteral("pc1"), ciscoLayout());
        pipeline->setRetryInterval(60'000);
        pipeline->start();
        input = std::make_unique<FolderInput>(*pipeline, pipeline->layout().recordEnd,
                                              pipeline->layout().header);
        pipeline->attach(*input);
        input->applySettings({cdrFolder, QStringLiteral("cdr_*")});
        input->open();
    }

    QString path(const char *name) const { return QDir(cdrFolder).filePath(QLatin1String(name)); }

    void write(const char *name, const QByteArray &bytes,
               QIODevice::OpenMode mode = QIODevice::Append)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | mode));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    QStringList stored()
    {
        QStringList dialled;
        for (const CallRow &row : CallList(*fixture.store).callsAfter(0, 1'000'000))
            dialled << row.numeroDisc;
        return dialled;
    }
};

} // namespace

void TestFolderCapture::readsEachFileFromItsStartThenAsItGrows()
{
    Rig rig;
    rig.write("cdr_1", kTitle + record(1) + record(2));
    rig.write("cdr_2", kTitle + record(3));
    rig.write("cmr_1", "not a call record\r\n");
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3}));

    rig.write("cdr_1", record(4));
    rig.write("cdr_2", record(5).left(20));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4}));
    rig.write("cdr_2", record(5).mid(20));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4, 5}));

    // After a restart the files go on where the stored calls end, the fields still read by the
    // names the first line of each file gives.
    rig.restart();
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4, 5}));
    rig.write("cdr_1", record(6));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4, 5, 6}));
    QVERIFY(CapturedCalls(*rig.fixture.store).rejectedLines().isEmpty());
}

void TestFolderCapture::unfinishedRecordIsKeptAfterAMinute()
{
    Rig rig;
    rig.input->setUnfinishedWait(300);
    rig.write("cdr_1", kTitle + record(1) + record(2).left(25));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1}));
    QTest::qWait(100);
    rig.input->poll();
    QCOMPARE(CapturedCalls(*rig.fixture.store).rejectedLines().size(), 0);

    QTest::qWait(300);
    rig.input->poll();
    const QList<RejectedLine> kept = CapturedCalls(*rig.fixture.store).rejectedLines();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().line, QString::fromLatin1(record(2).left(25)));
    QVERIFY2(kept.first().reason.contains(QStringLiteral("não cresceu")),
             qPrintable(kept.first().reason));

    // Kept once: neither the next read nor a restart keeps it again.
    rig.restart();
    rig.write("cdr_1", record(3));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 3}));
    QCOMPARE(CapturedCalls(*rig.fixture.store).rejectedLines().size(), 1);
}

void TestFolderCapture::fileReadAgainFromItsStart_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::newRow("another file put in its place") << "renamed"
                                                   << "foi substituído";
    QTest::newRow("cut short") << "truncated"
                               << "ficou menor";
    QTest::newRow("rewritten in place, longer") << "rewritten"
                                                << "foi reescrito";
}

void TestFolderCapture::fileReadAgainFromItsStart()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    Rig rig;
    rig.write("cdr_1", kTitle + record(1) + record(2));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2}));

    if (how == u"renamed") {
        rig.write("novo", kTitle + record(3) + record(4) + record(5));
        QVERIFY(::rename(qPrintable(rig.path("novo")), qPrintable(rig.path("cdr_1"))) == 0);
    } else if (how == u"truncated") {
        rig.write("cdr_1", kTitle + record(3), QIODevice::Truncate);
    } else {
        rig.write("cdr_1", kTitle + record(3) + record(4) + record(5), QIODevice::Truncate);
    }
    rig.restart();
    rig.input->poll();
    const QStringList expected =
        how == u"truncated" ? numbers({1, 2, 3}) : numbers({1, 2, 3, 4, 5});
    QCOMPARE(rig.stored(), expected);
    QVERIFY2(rig.notifier.messages.filter(said).size() == 1,
             qPrintable(rig.notifier.messages.join(u'\n')));
}

void TestFolderCapture::storeFailureReadsNothingTwice_data()
{
    QTest::addColumn<int>("restarts");
    QTest::addColumn<bool>("olderFileGrows");
    QTest::newRow("store back") << 0 << false;
    QTest::newRow("process dies and starts again") << 1 << false;
    QTest::newRow("dies again before reading the files") << 2 << false;
    QTest::newRow("an older file grew meanwhile") << 1 << true;
    QTest::newRow("an older file grew, dies again") << 2 << true;
}

// The bytes reach the journal and the store refuses them, as when the process dies between the
// two: the store takes them from the journal with their file's progress, and the file is not read
// into it a second time, whichever file is read first afterwards.
void TestFolderCapture::storeFailureReadsNothingTwice()
{
    QFETCH(int, restarts);
    QFETCH(bool, olderFileGrows);
    Rig rig;
    rig.write("cdr_1", kTitle + record(1));
    QTest::qWait(20); // made one after the other
    rig.write("cdr_2", kTitle + record(2));
    rig.input->poll();
    rig.write("cdr_2", record(3) + record(4));
    {
        StoreLock lock(rig.fixture.config);
        rig.input->poll();
        QVERIFY(!rig.pipeline->isStoring());
    }
    QCOMPARE(rig.stored(), numbers({1, 2}));
    if (olderFileGrows)
        rig.write("cdr_1", record(6));
    if (restarts == 0)
        rig.pipeline->retryStore();
    for (int i = 0; i < restarts; ++i)
        rig.restart();
    rig.input->poll();
    rig.write("cdr_2", record(5));
    rig.input->poll();
    QStringList expected = numbers({1, 2, 3, 4, 5});
    if (olderFileGrows)
        expected = numbers({1, 2, 3, 4, 6, 5});
    QCOMPARE(rig.stored(), expected);
    rig.restart();
    rig.input->poll();
    QCOMPARE(rig.stored(), expected);
}

void TestFolderCapture::renamedFileGoesOn_data()
{
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("restartBeforeReading");
    QTest::newRow("rotated, name still read") << "cdr_1.1" << false;
    QTest::newRow("rotated, name still read, after a restart") << "cdr_1.1" << true;
    QTest::newRow("rotated out of the names read") << "antigo_1" << false;
}

// A rotation renames the file being written and starts a new one under its name: the renamed
// file goes on where it was (its last record included), the new one is read from its start.
void TestFolderCapture::renamedFileGoesOn()
{
    QFETCH(QString, newName);
    QFETCH(bool, restartBeforeReading);
    Rig rig;
    rig.write("cdr_1", kTitle + record(1) + record(2));
    rig.input->poll();
    rig.write("cdr_1", record(3));
    QVERIFY(::rename(qPrintable(rig.path("cdr_1")),
                     qPrintable(QDir(rig.cdrFolder).filePath(newName))) == 0);
    if (restartBeforeReading)
        rig.restart();
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3}));
    rig.write("cdr_1", kTitle + record(4));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4}));
    rig.restart();
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4}));
    QVERIFY2(rig.notifier.messages.filter(QStringLiteral("desde o início")).isEmpty(),
             qPrintable(rig.notifier.messages.join(u'\n')));
}

// Anyone who can write into the folder could otherwise stop capture: a pipe is never opened.
void TestFolderCapture::specialFilesArePassedOver()
{
    Rig rig;
    QVERIFY(::mkfifo(qPrintable(rig.path("cdr_pipe")), 0600) == 0);
    QVERIFY(::symlink(qPrintable(rig.path("cdr_pipe")), qPrintable(rig.path("cdr_link"))) == 0);
    rig.write("cdr_1", kTitle + record(1));
    rig.input->poll();
    rig.write("cdr_1", record(2));
    rig.input->poll();
    rig.restart();
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2}));
    QCOMPARE(rig.notifier.messages.filter(QStringLiteral("não é um arquivo comum")).size(), 4);
}

// A store put back from a copy made before the last calls: capture takes them from the journal
// with their files' progress, each once, and goes on reading the files after them.
void TestFolderCapture::storeRestoredFromACopy()
{
    if (testingPostgres())
        QSKIP("Uma cópia de um banco PostgreSQL é posta de volta pelo próprio servidor.");
    Rig rig;
    rig.write("cdr_1", kTitle + record(1) + record(2));
    rig.input->poll();
    const QString copy = rig.fixture.folder.filePath(QStringLiteral("copia.sqlite"));
    backupStore(*rig.fixture.store, copy);
    rig.write("cdr_1", record(3) + record(4));
    rig.input->poll();
    rig.write("cdr_2", kTitle + record(5));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4, 5}));

    rig.input.reset();
    rig.pipeline.reset();
    rig.fixture.store.reset();
    const QString database = rig.fixture.config.database;
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(database + suffix);
    QVERIFY(QFile::copy(copy, database));
    rig.restart();
    rig.input->poll();
    rig.write("cdr_2", record(6));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4, 5, 6}));
}

QTEST_GUILESS_MAIN(TestFolderCapture)
#include "tst_foldercapture.moc"
