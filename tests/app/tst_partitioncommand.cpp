/*
 * Runs the binary with --particionar against a store that this process goes on writing to through
 * CapturedCalls. On PostgreSQL the child is killed up to six times, and a later run is left to
 * finish. Row hashes taken beforehand must then open the final list, followed by the Cods handed
 * out while the conversion ran. On SQLite the command has to refuse with status 2. Each test skips
 * on the other database, so one run of the program exercises just one of them.
 */
#include "earlierstore.h"
#include "samplecall.h"
#include "store/capturedcalls.h"
#include "store/monthpartitions.h"
#include "store/partitionconversion.h"
#include "storefixture.h"
#include "summarycheck.h"

#include <csignal>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

// --particionar as an operator runs it: killed at any moment while capture stores calls, then run
// again until it ends; and its answer on SQLite.
class TestPartitionCommand : public QObject
{
    Q_OBJECT
private slots:
    void sqliteIsRefused();
    void killedConversionIsFinishedByTheNextRun_data();
    void killedConversionIsFinishedByTheNextRun();
};

namespace {

// Gives an empty path when the file cannot be opened or is written short. The QFile closes as the
// function returns, so the text is on disk before a child reads it.
QString writeSettings(const TemporaryStore &fixture)
{
    const QString path = fixture.folder.filePath(QStringLiteral("b.conf"));
    QFile file(path);
    const QByteArray text = settingsFor(fixture.config);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

// Returns without waiting, so the caller can act while the program runs. The process belongs to
// parent, and destroying parent kills a child that is still running. XDG_DATA_HOME keeps the
// program's data inside the fixture's folder.
QProcess *start(const QString &config, const TemporaryStore &fixture, QObject *parent)
{
    auto *program = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), fixture.folder.path());
    program->setProcessEnvironment(environment);
    program->start(QStringLiteral(BILHETADOR_BINARY),
                   {QStringLiteral("--config"), config, QStringLiteral("--particionar")});
    return program;
}

// Calls over ten months, in one transaction.
QList<qint64> fillStore(CallStore &store, int count)
{
    std::vector<CaptureOutcome> calls;
    for (int i = 0; i < count; ++i) {
        CallRow call = sampleCall(QStringLiteral("2%1").arg(i % 300, 3, 10, QLatin1Char('0')),
                                  QTime(8, 0).addSecs(i % 36000));
        // Day offsets run from 0 to 299, that is from 2024-01-01 to 2024-10-26.
        call.dataFinal = QDate(2024, 1, 1).addDays(i % 300);
        calls.push_back(call);
    }
    return CapturedCalls(store).storeCaptured(calls, {}, QStringLiteral("pc1"));
}

} // namespace

void TestPartitionCommand::sqliteIsRefused()
{
    if (testingPostgres())
        QSKIP("the answer on SQLite");
    TemporaryStore fixture;
    fixture.store->open();
    const QString config = writeSettings(fixture);
    QObject owner;
    QProcess *program = start(config, fixture, &owner);
    QVERIFY(program->waitForFinished(60'000));
    QCOMPARE(program->exitCode(), 2);
    QVERIFY(program->readAllStandardError().contains("só se aplica ao PostgreSQL"));
}

void TestPartitionCommand::killedConversionIsFinishedByTheNextRun_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("while batches are copied") << "copying";
    QTest::newRow("at random moments") << "random";
}

// Killed again and again while calls are stored; once it has ended, every call of before and
// every call stored meanwhile is there once, each row as it was, and what the store keeps of
// them agrees.
void TestPartitionCommand::killedConversionIsFinishedByTheNextRun()
{
    if (!testingPostgres())
        QSKIP("PostgreSQL's partitions");
    QFETCH(QString, moment);
    TemporaryStore fixture;
    QCOMPARE(makeEarlierStore(fixture.config), QString());
    CallStore &store = *fixture.store;
    fillStore(store, 30'000);
    const QStringList before = rowHashes(store.database());
    const QString config = writeSettings(fixture);
    QVERIFY(!config.isEmpty());

    CapturedCalls capture(store);
    QList<qint64> storedMeanwhile;
    int calls = 0;
    const auto storeOne = [&] {
        CallRow call = sampleCall(QStringLiteral("3000"), QTime(9, 0).addSecs(++calls));
        // These dates run from 2024-11-01 to 2024-12-30, in months where fillStore put no call, so
        // capture also needs room for new months during the conversion.
        call.dataFinal = QDate(2024, 11, 1).addDays(calls % 60);
        storedMeanwhile << capture.storeCaptured({call}, {}, QStringLiteral("pc2"));
    };
    // The seed is the first letter of the row's name, 'w' or 'a', so a row draws the same waits
    // each time the test runs.
    QRandomGenerator random(QTest::currentDataTag()[0]);
    int kills = 0;
    for (int run = 0; run < 20; ++run) {
        // Declared inside the loop so that the child process goes away at the end of its run, also
        // when a failed check returns early.
        QObject owner;
        QProcess *program = start(config, fixture, &owner);
        QVERIFY(program->waitForStarted());
        bool ended = false;
        const int wait = int(random.bounded(300));
        QElapsedTimer since;
        since.start();
        // Stores one call, then gives the program up to 2 ms to end. The loop stops when the
        // program ends, when the chosen moment comes, or after 60 seconds.
        for (;;) {
            storeOne();
            if ((ended = program->waitForFinished(2)))
                break;
            if (moment == "copying"
                    ? PartitionConversion(store.database()).progress().copiedUpTo > 0
                    : since.elapsed() >= wait)
                break;
            if (since.elapsed() > 60'000)
                break;
        }
        // After six kills the seventh run is allowed to finish. A run that ends by itself earlier
        // also stops the loop, and either way its exit status must be 0.
        if (ended || kills == 6) {
            if (!ended)
                QVERIFY(program->waitForFinished(120'000));
            QVERIFY2(program->exitCode() == 0, program->readAllStandardError().constData());
            break;
        }
        ::kill(pid_t(program->processId()), SIGKILL);
        program->waitForFinished(30'000);
        ++kills;
        // Checked after each kill, because capture goes on using a half-converted store between
        // runs.
        QCOMPARE(summaryDisagreement(store), QString());
    }
    // Without at least one kill, the run would say nothing about resuming.
    QVERIFY(kills > 0);
    QVERIFY(MonthPartitions(store.database()).isPartitioned());
    QVERIFY(!PartitionConversion(store.database()).progress().inProgress);
    const QStringList after = rowHashes(store.database());
    // The earlier rows must come first and unchanged. With 30,000 of them, after[30,000] is the
    // first call stored meanwhile, and the text before its first space must be the Cod that
    // storeOne received.
    QCOMPARE(after.mid(0, before.size()), before);
    QCOMPARE(after.size(), before.size() + storedMeanwhile.size());
    for (qsizetype i = 0; i < storedMeanwhile.size(); ++i)
        QCOMPARE(after[before.size() + i].section(u' ', 0, 0).toLongLong(), storedMeanwhile[i]);
    QCOMPARE(summaryDisagreement(store), QString());
    storeOne();
    // The list in after was read before this last call. If it ends with Cod 30,250, the new call
    // must get 30,251: the numbering goes on from where it was before the conversion ended.
    QCOMPARE(storedMeanwhile.last(), after.last().section(u' ', 0, 0).toLongLong() + 1);
}

QTEST_GUILESS_MAIN(TestPartitionCommand)
#include "tst_partitioncommand.moc"
