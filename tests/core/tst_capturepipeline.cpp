/*
 * Feeds generated call records to a CapturePipeline through receive() and checks where they end
 * up: the store's calls, its rejected lines and the raw journal. Bytes have to be in the journal
 * before their calls reach the store, and the position kept in the store tells a new pipeline
 * where to go on. Rig joins the parts and can replace the pipeline to imitate a crash, while the
 * cases whose store or journal is broken from the start build their own. Notices to the operator
 * are counted as strictly as the calls.
 */
#include "capture/capturepipeline.h"
#include "recordgenerator.h"
#include "recordingnotifier.h"
#include "store/calllist.h"
#include "store/capturedcalls.h"
#include "storefixture.h"

#include <QDir>
#include <QTest>

// Received bytes to stored calls and kept rejected lines: nothing lost, nothing stored twice,
// whatever the store does meanwhile.
class TestCapturePipeline : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs a slot once for each row that the slot of the same name ending in _data adds,
    // and QFETCH reads the row's columns by name.
    void storesLinesFedAtAwkwardSplits_data();
    void storesLinesFedAtAwkwardSplits();
    void keepsRejectedLinesAndTellsTheOperator();
    void longLineIsOneRejectedLine_data();
    void longLineIsOneRejectedLine();
    void storeOutageSpoolsAndCatchesUp();
    void resumesAfterCrashFromStoredPosition();
    void storeMissingAtStart();
    void journalFailureWaitsInMemory();
    void journalCountsWhatFollowsAPosition();
};

namespace {

// What the calls table should hold for the given lines, in order: ramal and time of each.
QStringList expectedCalls(const QList<QByteArray> &records)
{
    // The list is compared whole with storedCallTimes(), so a missing, doubled or swapped call
    // fails the test just as a wrong one does.
    QStringList calls;
    for (const QByteArray &record : records)
        calls << storedFormOf(record);
    return calls;
}

// The usual setting: a temporary store, a journal beside it, a recording notifier and a started
// pipeline. The journal and the notifier outlive restart(), so messages add up across restarts.
struct Rig
{
    // Member order matters: the journal's path comes from the fixture's folder, and the pipeline,
    // declared last, is destroyed before the store, journal and notifier it was given.
    TemporaryStore fixture{100};
    RawJournal journal{fixture.folder.filePath(QStringLiteral("journal"))};
    RecordingNotifier notifier;
    std::unique_ptr<CapturePipeline> pipeline;

    Rig() { restart(); }

    // A new pipeline over the same store and journal, as after the process died.
    void restart()
    {
        // The old pipeline goes first because it was built on the store that the next statement
        // replaces.
        pipeline.reset();
        fixture.store =
            std::make_unique<CallStore>(fixture.config, TemporaryStore::connectionName());
        pipeline = std::make_unique<CapturePipeline>(*fixture.store, journal, notifier,
                                                     RegionalSettings(), QStringLiteral("pc1"));
        // A minute is longer than these cases should take, so the timer stays out of the way and a
        // test decides itself when to call retryStore().
        pipeline->setRetryInterval(60'000);
        pipeline->start();
    }
};

} // namespace

void TestCapturePipeline::storesLinesFedAtAwkwardSplits_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("7 bytes") << 7;
    // An accepted record has 65 bytes and its CR makes 66. The first chunk therefore ends just
    // before a CR, the second begins with it, and each later cut falls one byte earlier in its
    // line.
    QTest::newRow("65 bytes, off by the CR") << 65;
    // Three lines take 198 bytes, so the first chunk of 200 ends two bytes into the fourth.
    QTest::newRow("several lines and parts") << 200;
    // More than the whole stream; mid() stops at the end, so the loop runs once.
    QTest::newRow("all at once") << 1'000'000;
}

void TestCapturePipeline::storesLinesFedAtAwkwardSplits()
{
    QFETCH(int, chunkSize);
    Rig rig;
    RecordGenerator generator(3);
    QList<QByteArray> records;
    QByteArray stream;
    for (int i = 0; i < 40; ++i) {
        records << generator.record();
        stream += records.last() + '\r';
    }
    // The connection belongs to this pipeline object. A rig.restart() would end it, and announced
    // would stop growing.
    QList<qint64> announced;
    connect(rig.pipeline.get(), &CapturePipeline::callsStored,
            [&](const QList<qint64> &cods) { announced += cods; });
    for (qsizetype at = 0; at < stream.size(); at += chunkSize)
        rig.pipeline->receive(stream.mid(at, chunkSize));

    QCOMPARE(storedCallTimes(*rig.fixture.store), expectedCalls(records));
    // Forty codes in total, even when a chunk finishes several calls or none. The codes of a fresh
    // store start at 1, so the last is 40.
    QCOMPARE(announced.size(), 40);
    QCOMPARE(announced.last(), 40);
    QCOMPARE(rig.notifier.messages, QStringList());
    const QString day = RawJournal::fileNameFor(QDate::currentDate());
    // The position counts raw bytes, CRs included: 40 lines of 66 bytes give 2640. Were it short
    // of the end, a restart would read lines again.
    QCOMPARE(CapturedCalls(*rig.fixture.store).journalPosition("pc1"),
             (JournalPosition{day, stream.size()}));
}

void TestCapturePipeline::keepsRejectedLinesAndTellsTheOperator()
{
    Rig rig;
    RecordGenerator generator(4);
    const QByteArray good = generator.record();
    // Cut at each CR, this gives an empty line, one of 64 bytes, a bad date, a good record, the
    // same record with the LF in front (66 bytes), and 5000 bytes without a CR. Only the good
    // record becomes a call; the LF is not skipped but counts as part of the next line.
    QByteArray stream = "\r" + good.left(64) + "\r" +
                        generator.lineWith(RecordGenerator::Fault::BadDate) + good + "\r\n" + good +
                        "\r" + QByteArray(5000, 'x') + "\r";
    rig.pipeline->receive(stream);

    QCOMPARE(CallList(*rig.fixture.store).countCalls(), 1);
    QStringList reasons;
    // Only the text before the first colon or semicolon is compared, so the details after it may
    // vary.
    for (const RejectedLine &line : CapturedCalls(*rig.fixture.store).rejectedLines())
        reasons << line.reason.section(u':', 0, 0).section(u';', 0, 0);
    QCOMPARE(reasons, (QStringList{"Comprimento 0", "Comprimento 64", "Data inválida no bilhete",
                                   "Comprimento 66", "Linha de 5000 bytes, mais de 4096 sem CR"}));
    QCOMPARE(rig.notifier.messages.mid(0, 2), (QStringList{"0", "64"}));
    QCOMPARE(rig.notifier.messages.at(3), "66");
    QCOMPARE(rig.notifier.messages.size(), 5);
}

void TestCapturePipeline::longLineIsOneRejectedLine_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<bool>("restartMidway");
    // The parentheses make the shift one int; without them 1 and 20 would be streamed as two
    // column values.
    QTest::newRow("in one chunk") << (1 << 20) << false;
    QTest::newRow("in chunks of 4 KiB") << 4096 << false;
    QTest::newRow("process restarted midway") << 4096 << true;
}

// A device that sends a megabyte without a record end: one rejected line and one notice, not
// one per 4 KiB, and the calls after it as usual.
void TestCapturePipeline::longLineIsOneRejectedLine()
{
    QFETCH(int, chunkSize);
    QFETCH(bool, restartMidway);
    Rig rig;
    RecordGenerator generator(6);
    const QByteArray good = generator.record();
    // The letters repeat every 26 bytes, which does not divide 4096: the second 4 KiB begins with
    // 'o', not 'a'. Keeping the wrong piece of the line would show in the comparison below.
    QByteArray noise(1 << 20, 'x');
    for (qsizetype at = 0; at < noise.size(); ++at)
        noise[at] = char('a' + at % 26);
    for (qsizetype at = 0; at < noise.size(); at += chunkSize) {
        // Half of 1048576 is 524288, or 128 chunks of 4096, so the loop meets this offset exactly.
        // The new pipeline has to go on with the same unfinished line and still report its full
        // length.
        if (restartMidway && at == noise.size() / 2)
            rig.restart();
        rig.pipeline->receive(noise.mid(at, chunkSize));
    }
    // No notice yet, however long the line: it is due when the CR ends the line and the length is
    // known.
    QCOMPARE(rig.notifier.messages, QStringList());
    rig.pipeline->receive("\r" + good + "\r");

    QCOMPARE(storedCallTimes(*rig.fixture.store), QStringList{storedFormOf(good)});
    const auto rejected = CapturedCalls(*rig.fixture.store).rejectedLines();
    QCOMPARE(rejected.size(), 1);
    // Only the first kMaxLineLength bytes are kept, while the reason gives the length of the whole
    // line.
    QCOMPARE(rejected[0].line, QString::fromLatin1(noise.left(RecordFramer::kMaxLineLength)));
    QVERIFY2(rejected[0].reason.startsWith(QStringLiteral("Linha de 1048576 bytes")),
             qPrintable(rejected[0].reason));
    QCOMPARE(rig.notifier.messages, QStringList{rejected[0].reason});
}

void TestCapturePipeline::storeOutageSpoolsAndCatchesUp()
{
    Rig rig;
    RecordGenerator generator(5);
    QList<QByteArray> records;
    auto send = [&](int count) {
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            records << generator.record();
            bytes += records.last() + '\r';
        }
        rig.pipeline->receive(bytes);
    };
    send(3);
    QCOMPARE(rig.pipeline->waitingBytes(), 0);
    {
        // Holds the store locked until the end of this block, so everything sent inside it must
        // wait in the journal.
        StoreLock lock(rig.fixture.config);
        send(2);
        QVERIFY(!rig.pipeline->isStoring());
        send(4);
        rig.pipeline->retryStore(); // still locked
        send(1);
        // What the heartbeat says waits in the journal: the seven lines since the outage.
        qint64 waiting = 0;
        // The first three records were stored before the lock. The 2 + 4 + 1 sent since then wait,
        // each with one byte more for its CR.
        for (const QByteArray &record : records.mid(3))
            waiting += record.size() + 1;
        QCOMPARE(rig.pipeline->waitingBytes(), waiting);
        // Told once, not once per line or per retry.
        QCOMPARE(rig.notifier.messages.size(), 1);
        QVERIFY(rig.notifier.messages.first().contains("diário"));
    }
    // Releasing the lock stores nothing by itself; the seven lines wait for the retry below.
    QCOMPARE(CallList(*rig.fixture.store).countCalls(), 3);
    rig.pipeline->retryStore();
    QVERIFY(rig.pipeline->isStoring());
    QCOMPARE(rig.pipeline->waitingBytes(), 0);
    send(2);
    QCOMPARE(storedCallTimes(*rig.fixture.store), expectedCalls(records));
    // One message for the outage and one more by the time the store has caught up.
    QCOMPARE(rig.notifier.messages.size(), 2);
}

void TestCapturePipeline::resumesAfterCrashFromStoredPosition()
{
    Rig rig;
    RecordGenerator generator(6);
    QList<QByteArray> records;
    for (int i = 0; i < 6; ++i)
        records << generator.record();
    // Two whole lines and 20 bytes of a third, so the outage begins in the middle of a record.
    rig.pipeline->receive(records[0] + '\r' + records[1] + '\r' + records[2].left(20));
    {
        StoreLock lock(rig.fixture.config);
        rig.pipeline->receive(records[2].mid(20) + '\r' + records[3] + '\r' + records[4].left(30));
    }
    // The process dies with two lines and a part waiting in the journal.
    rig.restart();
    // Four calls: two stored before the lock and two recovered from the journal. The third was
    // split across the lock, so its first 20 bytes must be recovered too.
    QCOMPARE(storedCallTimes(*rig.fixture.store), expectedCalls(records.mid(0, 4)));
    // Only the rest of the fifth record arrives now. It becomes a call because the new pipeline
    // took up the first 30 bytes from the journal.
    rig.pipeline->receive(records[4].mid(30) + '\r' + records[5] + '\r');
    QCOMPARE(storedCallTimes(*rig.fixture.store), expectedCalls(records));

    // Starting again with nothing new stores nothing twice.
    rig.restart();
    QCOMPARE(CallList(*rig.fixture.store).countCalls(), 6);
}

void TestCapturePipeline::storeMissingAtStart()
{
    TemporaryStore fixture(100);
    QFile blocker(fixture.folder.filePath(QStringLiteral("dados")));
    if (testingPostgres()) {
        // A database that is not there yet.
        fixture.config.database = uniqueName("ausente");
        fixture.store =
            std::make_unique<CallStore>(fixture.config, TemporaryStore::connectionName());
    } else {
        // The store's file cannot be created: its folder is a file.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    }
    RawJournal journal(fixture.folder.filePath(QStringLiteral("journal")));
    RecordingNotifier notifier;
    CapturePipeline pipeline(*fixture.store, journal, notifier, RegionalSettings(), "pc1");
    pipeline.start();
    QVERIFY(!pipeline.isStoring());
    RecordGenerator generator(8);
    const QByteArray first = generator.record();
    const QByteArray second = generator.record();
    pipeline.receive(first + '\r' + second.left(10));
    // The failed start and the bytes received after it together make one message.
    QCOMPARE(notifier.messages.size(), 1);

    if (testingPostgres())
        createTestDatabase(fixture.config);
    else
        QVERIFY(QFile::remove(blocker.fileName()));
    pipeline.retryStore();
    QVERIFY(pipeline.isStoring());
    // The first ten bytes of this record came while there was no store; the pipeline has to join
    // both parts into one call.
    pipeline.receive(second.mid(10) + '\r');
    QCOMPARE(storedCallTimes(*fixture.store), expectedCalls({first, second}));
}

void TestCapturePipeline::journalFailureWaitsInMemory()
{
    TemporaryStore fixture;
    const QString journalPath = fixture.folder.filePath(QStringLiteral("journal"));
    // A plain file stands where the journal's folder should be, so the journal cannot write,
    // though the store itself works.
    QFile blocker(journalPath);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RawJournal journal(journalPath);
    RecordingNotifier notifier;
    CapturePipeline pipeline(*fixture.store, journal, notifier, RegionalSettings(), "pc1");
    pipeline.start();
    RecordGenerator generator(9);
    QList<QByteArray> records;
    QByteArray stream;
    for (int i = 0; i < 3; ++i) {
        records << generator.record();
        stream += records.last() + '\r';
        pipeline.receive(records.last() + '\r');
    }
    // Nothing reaches the store before the journal holds it.
    QCOMPARE(CallList(*fixture.store).countCalls(), 0);
    // Here waitingBytes() counts what is held in memory, as nothing could be written to the
    // journal.
    QCOMPARE(pipeline.waitingBytes(), stream.size());
    QCOMPARE(notifier.messages.size(), 1);
    QVERIFY(notifier.messages.first().contains("diário de recepção"));

    QVERIFY(blocker.remove());
    // Nobody calls a retry here: QTRY keeps the event loop running for up to five seconds while
    // the pipeline tries again by itself.
    QTRY_COMPARE_WITH_TIMEOUT(storedCallTimes(*fixture.store), expectedCalls(records), 5000);
    QFile written(QDir(journalPath).filePath(RawJournal::fileNameFor(QDate::currentDate())));
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The journal must hold the held-back bytes once each and in the order received.
    QCOMPARE(written.readAll(), stream);
    QCOMPARE(notifier.messages.size(), 2);
    QCOMPARE(pipeline.waitingBytes(), 0);
}

// Bytes waiting across days: the rest of the stored position's file and every later day's.
void TestCapturePipeline::journalCountsWhatFollowsAPosition()
{
    QTemporaryDir folder;
    RawJournal journal(folder.path());
    const QDate day(2026, 12, 30);
    journal.append("0123456789", day.addDays(-1));
    // append() returns where its bytes begin, not where they end: the count after this position
    // still includes all six of "abcdef".
    const JournalPosition stored = journal.append("abcdef", day);
    journal.append("ghij", day);
    journal.append("klm", day.addDays(1));
    // A file in the folder that is not a day's journal must not be counted.
    QFile other(folder.filePath(QStringLiteral("notas.txt")));
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("não é do diário"));
    other.close();
    // Two bytes into "abcdef" leaves 4, then 4 of "ghij" and 3 of the next day, 11 in all. The day
    // before does not count.
    QCOMPARE(journal.bytesAfter(stored.advancedBy(2)), 4 + 4 + 3);
    QCOMPARE(journal.bytesAfter(stored), 6 + 4 + 3);
    // An empty position stands before every day's file, so the count takes in all 23 bytes.
    QCOMPARE(journal.bytesAfter({}), 10 + 6 + 4 + 3);
    QCOMPARE(journal.bytesAfter({RawJournal::fileNameFor(day.addDays(1)), 3}), 0);
}

QTEST_GUILESS_MAIN(TestCapturePipeline)
#include "tst_capturepipeline.moc"
