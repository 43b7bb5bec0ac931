#include "capture/capturepipeline.h"
#include "ciscocdr.h"
#include "folder/folderinput.h"
#include "recordingnotifier.h"
#include "settings/appsettings.h"
#include "store/calllist.h"
#include "store/capturedcalls.h"
#include "storefixture.h"

#include <cstdio>
#include <QDir>
#include <QFile>
#include <QTest>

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
    QTest::addColumn<bool>("processDies");
    QTest::newRow("store back") << false;
    QTest::newRow("process dies and starts again") << true;
}

// The bytes reach the journal and the store refuses them: the store takes them from the journal
// when it comes back, and the file is not read into it a second time.
void TestFolderCapture::storeFailureReadsNothingTwice()
{
    QFETCH(bool, processDies);
    Rig rig;
    rig.write("cdr_1", kTitle + record(1) + record(2));
    rig.input->poll();
    rig.write("cdr_1", record(3) + record(4));
    {
        StoreLock lock(rig.fixture.config);
        rig.input->poll();
        QVERIFY(!rig.pipeline->isStoring());
    }
    QCOMPARE(rig.stored(), numbers({1, 2}));
    if (processDies)
        rig.restart();
    else
        rig.pipeline->retryStore();
    rig.input->poll();
    rig.write("cdr_1", record(5));
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4, 5}));
    rig.restart();
    rig.input->poll();
    QCOMPARE(rig.stored(), numbers({1, 2, 3, 4, 5}));
}

QTEST_GUILESS_MAIN(TestFolderCapture)
#include "tst_foldercapture.moc"
