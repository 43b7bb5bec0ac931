/*
 * Runs the real service binary against a temporary folder and checks what reaches the store, its
 * exit code and what it prints. Most tests follow one path: a ServiceRig writes the settings,
 * start launches the process, generated records go in through a pseudo-terminal, and stored reads
 * them back through a separate connection until they match sent. Settings must be added before the
 * process starts. Because sent keeps the order of generation, comparing the two whole lists shows
 * loss, duplicates and reordering at once. Other tests feed the service by TCP, from a folder or
 * from a journal instead.
 */
#include "ciscocdr.h"
#include "mailserver.h"
#include "pseudoterminal.h"
#include "recordgenerator.h"
#include "store/calllist.h"
#include "store/mailqueue.h"
#include "storefixture.h"

#include <csignal>
#include <cstdio>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// The capture service as its own process: stopped cleanly, killed outright, its device unplugged
// and plugged back; a journal replayed into the store; the alerts it mails.
class TestCaptureService : public QObject
{
    Q_OBJECT
private slots:
    void secondProcessIsRefused();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row that one adds.
    void takesOverALockFileLeftEmpty_data();
    void takesOverALockFileLeftEmpty();
    void stopsCleanlyOnSigterm();
    void survivesSigkillWithoutLossOrDuplicates();
    void reopensWhenTheDeviceComesBack();
    void replaysOnlyWhatTheStoreLacks();
    void backupUnderCaptureRestoresWithReplay();
    void survivesPostgresOutage();
    void capturesFromNetworkExchangeWithItsLayout();
    void capturesEachCallOfAFolderOnce();
    void faultyLayoutStopsCapture();
    void fraudAlertByMailAsCallsArrive();
    void stopsWhileTheMailServerIsSilent();
    void everyThreadBlocksTheStopSignals_data();
    void everyThreadBlocksTheStopSignals();
};

namespace {

// A service over a store and data folder of its own, its port a link that can be pointed at a
// new pseudo-terminal.
struct ServiceRig
{
    // Members are built in the order written, and config, link and settings all take their paths
    // from folder, so it has to stay first.
    QTemporaryDir folder;
    StoreConfig config = testStoreConfig(folder);
    std::unique_ptr<PseudoTerminal> terminal = std::make_unique<PseudoTerminal>();
    QString link = folder.filePath(QStringLiteral("porta"));
    QString settings = folder.filePath(QStringLiteral("bilhetador.conf"));
    QProcess service;
    // A fixed seed value, so the records do not depend on a random start.
    RecordGenerator generator{31};
    // Filled by records() as the bytes are made, not when they are written. A record that is
    // generated and then never sent would make the comparisons with stored() fail.
    QStringList sent; // dialled numbers, in order

    // Leaves the service ready but not started, so a test can still change its settings, its
    // channels or its input.
    ServiceRig()
    {
        pointPortAt(*terminal);
        QFile file(settings);
        file.open(QIODevice::WriteOnly);
        file.write(settingsFor(config) + "[ComPort]\nport=" + link.toUtf8() +
                   "\nflowControl=none\nstation=pc1\n");
        file.close();
        // Both folders are moved into the temporary one, so the service's lock file, journal and
        // layouts land under its bilhetador subfolder and the user's own files stay out of the
        // test. Other processes a test starts must be given this same environment to see them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path());
        service.setProcessEnvironment(environment);
        // The service's errors go straight to the test's own output. A test that wants to read
        // them has to switch to separate channels before starting it.
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~ServiceRig()
    {
        // Ends whatever a failed check left running, since QVERIFY returns early from the test. It
        // happens before the members go, so the folder is not removed under a live process.
        service.kill();
        service.waitForFinished();
    }

    // Appends to the file the constructor wrote, so the text must bring its own section header;
    // otherwise its keys would fall under the last section there.
    void addSettings(const QByteArray &text)
    {
        QFile file(settings);
        file.open(QIODevice::Append);
        file.write(text);
    }
    // The settings name the link, not the terminal, so the device can change while the service's
    // configuration stays the same. The old link is removed first because QFile::link does not
    // replace an existing name.
    void pointPortAt(const PseudoTerminal &pty)
    {
        QFile::remove(link);
        QFile::link(pty.path(), link);
    }
    void start()
    {
        service.start(QStringLiteral(BILHETADOR_BINARY), {"--capture", "--config", settings});
    }
    // Makes that many records, each ended by a carriage return, and notes the number dialled in
    // each. Nothing is written here: the caller may cut the bytes or hold some back.
    QByteArray records(int count)
    {
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            const QByteArray record = generator.record();
            // The dialled number is the 19 characters from offset 39, padded with blanks that the
            // store's value does not have.
            sent << QString::fromLatin1(record.mid(39, 19).trimmed());
            bytes += record + '\r';
        }
        return bytes;
    }
    // [Mail] and [Alarm] to that port, where a fraud alert goes.
    void mailTo(quint16 port)
    {
        addSettings("[Tariff]\nareaCode=11\n[Alarm]\nmailTo=ti@example.com\n[Mail]\n"
                    "host=127.0.0.1\nsecurity=none\nport=" +
                    QByteArray::number(port) + "\nfrom=pabx@example.com\n");
    }
    // International calls from one extension late on a Wednesday night: one fraud alert.
    static QByteArray lateInternationalCalls()
    {
        QByteArray records;
        // Minutes 30 to 40 give 11 calls, the count the mail tests wait for.
        for (int minute = 30; minute < 41; ++minute) {
            records += "2001   0001 09/12/26  23:" + QByteArray::number(minute) +
                       ":00 0:05:00 0002112125551234    0042 S\r";
        }
        return records;
    }
    // Opens a new connection at each call, so it sees what has been committed by the service. A
    // store that cannot be read yet gives an empty or partial list instead of an exception, which
    // lets the QTRY macros simply ask again.
    QStringList stored()
    {
        CallStore store(config, uniqueName("reader"));
        QStringList numbers;
        try {
            store.open();
            for (const CallRow &row : CallList(store).callsAfter(0, 1'000'000))
                numbers << row.numeroDisc;
        } catch (...) {
        }
        return numbers;
    }
};

} // namespace

void TestCaptureService::secondProcessIsRefused()
{
    ServiceRig rig;
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QVERIFY(rig.terminal->write(rig.records(5)));
    // Waiting for the first records proves that the first process is capturing before the second
    // one tries; otherwise either could win.
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), 5, 10'000);
    QProcess second;
    second.setProcessEnvironment(rig.service.processEnvironment());
    second.start(QStringLiteral(BILHETADOR_BINARY), {"--capture", "--config", rig.settings});
    QVERIFY(second.waitForFinished(10'000));
    QCOMPARE(second.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    // The refusal has to name the process that holds the station, here by its process number.
    QVERIFY2(said.contains(QStringLiteral("processo %1").arg(rig.service.processId())),
             qPrintable(said));
    // The refused process must not have disturbed the first: five more records make ten, all in
    // order.
    QVERIFY(rig.terminal->write(rig.records(5)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored(), rig.sent, 10'000);
}

void TestCaptureService::takesOverALockFileLeftEmpty_data()
{
    QTest::addColumn<QByteArray>("lock");
    // Whether an empty removal lock lies beside the lock file as well.
    QTest::addColumn<bool>("removalLeftEmpty");
    // Killed between making its lock file and writing its name there.
    QTest::newRow("lock left empty") << QByteArray() << false;
    // Killed while taking over the lock of one that died: its removal lock is left empty.
    QTest::newRow("takeover cut short")
        << "999999\nbilhetador\n" + QSysInfo::machineHostName().toUtf8() + "\n"
        << true;
}

void TestCaptureService::takesOverALockFileLeftEmpty()
{
    QFETCH(QByteArray, lock);
    QFETCH(bool, removalLeftEmpty);
    ServiceRig rig;
    const QString data = rig.folder.filePath(QStringLiteral("bilhetador"));
    QVERIFY(QDir().mkpath(data));
    // The pc1 in the name is the station set in the rig's settings, so this is the very lock the
    // service will want.
    const QString path = QDir(data).filePath(QStringLiteral("captura-pc1.lock"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(lock), lock.size());
    file.close();
    if (removalLeftEmpty) {
        // Opening for writing is enough to create the empty file; it is closed at the end of the
        // block, before the service starts.
        QFile removal(path + QStringLiteral(".rmlock"));
        QVERIFY(removal.open(QIODevice::WriteOnly));
    }
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QVERIFY(rig.terminal->write(rig.records(5)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored(), rig.sent, 10'000);
    // Storing the records is not enough: the process must also still be there after taking over
    // the lock.
    QCOMPARE(rig.service.state(), QProcess::Running);
}

void TestCaptureService::stopsCleanlyOnSigterm()
{
    ServiceRig rig;
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QVERIFY(rig.terminal->write(rig.records(50)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), 50, 10'000);
    ::kill(pid_t(rig.service.processId()), SIGTERM);
    QVERIFY(rig.service.waitForFinished(10'000));
    // A process ended by the signal itself would be reported as a crash exit, so this shows that
    // the service handled SIGTERM and left on its own.
    QCOMPARE(rig.service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(rig.service.exitCode(), 0);
}

void TestCaptureService::survivesSigkillWithoutLossOrDuplicates()
{
    ServiceRig rig;
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    const QByteArray first = rig.records(200);
    // Made apart from the first 200 so it can be split: 30 bytes go before the kill and the rest
    // after the restart.
    const QByteArray cutLine = rig.records(1);
    // Killed in the middle of the stream, with part of a line received.
    QVERIFY(rig.terminal->write(first + cutLine.left(30)));
    // Waits for 150 of the 200 rather than all, so the kill can fall while records are still being
    // stored.
    QTRY_VERIFY_WITH_TIMEOUT(rig.stored().size() >= 150, 10'000);
    rig.service.kill();
    QVERIFY(rig.service.waitForFinished());
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    // The new process receives only the tail of the cut line. The call can be complete only if the
    // first 30 bytes outlived the killed process.
    QVERIFY(rig.terminal->write(cutLine.mid(30) + rig.records(100)));
    // 200 whole records, the one cut in two and 100 more make 301. The list comparison after it
    // rules out a lost call hidden by a duplicate.
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), 301, 10'000);
    QCOMPARE(rig.stored(), rig.sent);
}

void TestCaptureService::reopensWhenTheDeviceComesBack()
{
    ServiceRig rig;
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QVERIFY(rig.terminal->write(rig.records(10)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), 10, 10'000);
    rig.terminal->hangUp(); // unplugged
    // Gives the service time to notice the hang-up before a new device appears.
    QTest::qWait(500);
    auto replugged = std::make_unique<PseudoTerminal>();
    // The link moves to the new terminal before the old one is destroyed by the assignment below,
    // so it does not point at a terminal that is gone.
    rig.pointPortAt(*replugged);
    rig.terminal = std::move(replugged);
    QTest::qWait(3000); // the service tries again every 2 seconds
    QVERIFY(rig.terminal->write(rig.records(10)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), 20, 10'000);
    QCOMPARE(rig.stored(), rig.sent);
}

void TestCaptureService::replaysOnlyWhatTheStoreLacks()
{
    ServiceRig rig;
    const QString journal = rig.folder.filePath(QStringLiteral("2026-12-15.raw"));
    const QByteArray all = rig.records(5);
    QFile file(journal);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Each record takes 66 bytes with its carriage return, so 132 bytes are exactly the first two
    // calls.
    file.write(all.left(2 * 66)); // what an old backup had stored
    file.close();
    // Runs one replay to its end and gives its exit code. No capture service runs in this test;
    // the rig only lends its settings and environment.
    auto replay = [&] {
        QProcess process;
        process.setProcessEnvironment(rig.service.processEnvironment());
        process.start(QStringLiteral(BILHETADOR_BINARY),
                      {"--replay", journal, "--config", rig.settings});
        process.waitForFinished();
        return process.exitCode();
    };
    QCOMPARE(replay(), 0);
    QCOMPARE(rig.stored(), rig.sent.mid(0, 2));
    // Opening for writing alone empties the file, so the journal now holds all five records once,
    // the two already stored among them.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(all);
    file.close();
    QCOMPARE(replay(), 0);
    QCOMPARE(rig.stored(), rig.sent);
    // A third replay of the same file finds nothing new: the store keeps its five calls.
    QCOMPARE(replay(), 0);
    QCOMPARE(rig.stored(), rig.sent);
}

void TestCaptureService::backupUnderCaptureRestoresWithReplay()
{
    if (testingPostgres())
        QSKIP("a PostgreSQL store is copied with pg_dump");
    ServiceRig rig;
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QVERIFY(rig.terminal->write(rig.records(100)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), 100, 10'000);
    // Starts the binary with the rig's settings and returns at once. The caller waits, which lets
    // the backup run while more calls are written.
    auto run = [&](const QStringList &arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(rig.service.processEnvironment());
        process->start(QStringLiteral(BILHETADOR_BINARY),
                       arguments + QStringList{"--config", rig.settings});
        return process;
    };
    const QString copy = rig.folder.filePath(QStringLiteral("copia.sqlite"));
    const auto backup = run({"--backup", copy});
    QVERIFY(backup->waitForStarted());
    // Calls go on arriving while the copy is taken, and after it.
    while (backup->state() != QProcess::NotRunning) {
        QVERIFY(rig.terminal->write(rig.records(5)));
        // Also runs the event loop, through which QProcess learns that the backup ended; without
        // it the loop's condition might not change.
        QTest::qWait(5);
    }
    QCOMPARE(backup->exitCode(), 0);
    QVERIFY(rig.terminal->write(rig.records(100)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), rig.sent.size(), 10'000);
    ::kill(pid_t(rig.service.processId()), SIGTERM);
    // The service must be gone before its database files are replaced below.
    QVERIFY(rig.service.waitForFinished(10'000));

    // The copy put back and every journal file replayed: what is in this station's journal
    // beyond the copy's position is left to capture, which stores it when it starts again.
    for (const QString suffix : {"", "-wal", "-shm"})
        QFile::remove(rig.config.database + suffix);
    // QFile::copy does not overwrite, so the old database had to be removed first. Its -wal and
    // -shm files went too, because SQLite could otherwise apply the old log to the copy.
    QVERIFY(QFile::copy(copy, rig.config.database));
    const qsizetype inCopy = rig.stored().size();
    // The copy has at least the 100 calls stored before it began, and lacks those sent after it
    // ended. Were it complete, the rest of the test would prove nothing.
    QVERIFY2(inCopy >= 100 && inCopy < rig.sent.size(), qPrintable(QString::number(inCopy)));
    const QDir journal(rig.folder.filePath(QStringLiteral("bilhetador/journal")));
    const QStringList days = journal.entryList({"*.raw"}, QDir::Files, QDir::Name);
    QVERIFY(!days.isEmpty());
    for (const QString &day : days) {
        const auto replay = run({"--replay", journal.filePath(day)});
        QVERIFY(replay->waitForFinished(30'000));
        QCOMPARE(replay->exitCode(), 0);
    }
    // The replays succeed but add nothing; the missing calls come only with the restart below.
    QCOMPARE(rig.stored().size(), inCopy);
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), rig.sent.size(), 10'000);
    QCOMPARE(rig.stored(), rig.sent);
}

void TestCaptureService::survivesPostgresOutage()
{
    if (!testingPostgres())
        QSKIP("needs a PostgreSQL server to stop");
    // Runs the control command from the environment variable, split at blanks: the first word is
    // the program and the others go before the given arguments.
    auto server = [](const QStringList &arguments) {
        const QStringList command =
            qEnvironmentVariable("BILHETADOR_TEST_PG_CTL").split(u' ', Qt::SkipEmptyParts);
        QProcess pgCtl;
        pgCtl.start(command.first(), command.mid(1) + arguments);
        pgCtl.waitForFinished(60'000);
        return pgCtl.exitCode();
    };
    ServiceRig rig;
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QVERIFY(rig.terminal->write(rig.records(100)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), 100, 10'000);

    // The fast mode drops open connections instead of waiting for clients to leave, and -w returns
    // only when the server is down.
    QCOMPARE(server({"stop", "-m", "fast", "-w"}), 0);
    QElapsedTimer down;
    down.start();
    // Ten records about every second for 30 seconds, some 300 calls in all, arrive with no
    // database to take them.
    while (down.elapsed() < 30'000) {
        QVERIFY(rig.terminal->write(rig.records(10)));
        QTest::qWait(1000);
    }
    QCOMPARE(server({"start", "-w", "-o", qEnvironmentVariable("BILHETADOR_TEST_PG_OPTIONS")}), 0);
    QVERIFY(rig.terminal->write(rig.records(50)));
    // The total covers the 100 calls before the outage, those during it and the 50 after. The
    // longer limit leaves time to reconnect and store the backlog.
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), rig.sent.size(), 30'000);
    QCOMPARE(rig.stored(), rig.sent);
}

void TestCaptureService::capturesFromNetworkExchangeWithItsLayout()
{
    ServiceRig rig;
    QTcpServer exchange;
    // Port 0 lets the system pick a free one. The exchange listens before the service starts, and
    // its port goes into the settings, because here the service is the one that connects.
    QVERIFY(exchange.listen(QHostAddress::LocalHost, 0));
    rig.addSettings("[Input]\nkind=tcp-client\nhost=127.0.0.1\nport=" +
                    QByteArray::number(exchange.serverPort()) + "\nlayout=avaya-ipoffice\n");
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(exchange.hasPendingConnections(), 10'000);
    QTcpSocket *link = exchange.nextPendingConnection();
    QByteArray records;
    QStringList numbers;
    for (int i = 0; i < 20; ++i) {
        // Two digits padded with zero keep the numbers distinct: for 7 the number is 901133224407
        // and the line's time is 10:07:00.
        numbers << QStringLiteral("9011332244%1").arg(i, 2, 10, QLatin1Char('0'));
        records += QStringLiteral("2026/12/15 10:%1:00,00:01:23,4,201,O,%2,%2,42,0,10000%1,0,E201,"
                                  "Ana,T9001,Linha 1\r\n")
                       .arg(i, 2, 10, QLatin1Char('0'))
                       .arg(numbers.last())
                       .toLatin1();
    }
    link->write(records);
    // The numbers come from this test, not the generator, so the comparison is with them and not
    // with sent.
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored(), numbers, 10'000);
    ::kill(pid_t(rig.service.processId()), SIGTERM);
    QVERIFY(rig.service.waitForFinished(10'000));
    QCOMPARE(rig.service.exitCode(), 0);
}

// A billing server's folder: a CDR file appears, grows by a record, the service dies, and the
// file is replaced by a new one before it starts again.
void TestCaptureService::capturesEachCallOfAFolderOnce()
{
    using namespace ciscocdr;
    ServiceRig rig;
    const QDir cdr(rig.folder.filePath(QStringLiteral("cdr")));
    QVERIFY(cdr.mkpath(QStringLiteral(".")));
    rig.addSettings("[Input]\nkind=folder\nfolder=" + cdr.path().toUtf8() +
                    "\npattern=cdr_*\nlayout=cisco-cucm\n");
    const QString cdrFile = cdr.filePath(QStringLiteral("cdr_StandAloneCluster_01_202612151000_1"));
    // Written beside the folder's pattern and put in its place whole, as billing servers do.
    const auto deliver = [&](const QByteArray &bytes) {
        // This name does not match cdr_*, so the half-written file is not taken for a CDR file.
        QFile file(cdr.filePath(QStringLiteral("recebendo")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        // The system's rename replaces an existing file in one step, which the second delivery
        // needs; QFile::rename refuses when the target exists.
        QCOMPARE(::rename(qPrintable(file.fileName()), qPrintable(cdrFile)), 0);
    };
    deliver(kTitle + record(1) + record(2) + record(3));
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored(), dialled({1, 2, 3}), 10'000);

    // Appends to the same file in place, unlike deliver: the three calls already taken must not
    // come in again with the fourth.
    QFile grown(cdrFile);
    QVERIFY(grown.open(QIODevice::Append));
    grown.write(record(4));
    grown.close();
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored(), dialled({1, 2, 3, 4}), 10'000);

    // Killed outright, so what it had read must be known from what it saved along the way, not
    // from an orderly end.
    rig.service.kill();
    QVERIFY(rig.service.waitForFinished());
    // Same name but other content, and shorter: two records where there were four. Going on from
    // the old place in the file would miss both.
    deliver(kTitle + record(5) + record(6));
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored(), dialled({1, 2, 3, 4, 5, 6}), 10'000);
    ::kill(pid_t(rig.service.processId()), SIGTERM);
    QVERIFY(rig.service.waitForFinished(10'000));
    QCOMPARE(rig.service.exitCode(), 0);
    // Checked again after the service has ended, so a duplicate stored late would show.
    QCOMPARE(rig.stored(), dialled({1, 2, 3, 4, 5, 6}));
}

void TestCaptureService::faultyLayoutStopsCapture()
{
    ServiceRig rig;
    QDir(rig.folder.path()).mkpath(QStringLiteral("bilhetador/layouts"));
    QFile layout(rig.folder.filePath(QStringLiteral("bilhetador/layouts/ruim.conf")));
    QVERIFY(layout.open(QIODevice::WriteOnly));
    // The fault is on the sixth line, where Ramal has the letter x in the place the other fields
    // give a length. The message must name the file, that line and that key.
    layout.write(
        "[Layout]\nformat=fixed\n[Fields]\nData_Final=1,8,dd/MM/yy\nHora_Final=10,8,HH:mm:ss\n"
        "Ramal=20,x\n");
    layout.close();
    rig.addSettings("[Input]\nlayout=ruim\n");
    rig.service.setProcessChannelMode(QProcess::SeparateChannels);
    rig.start();
    // No signal is sent: the service has to end by itself, with code 2, where a second process for
    // the same station ends with 1.
    QVERIFY(rig.service.waitForFinished(10'000));
    QCOMPARE(rig.service.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(rig.service.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("ruim.conf, linha 6, chave Ramal")), qPrintable(said));
    QCOMPARE(rig.stored(), QStringList());
}

// International calls from one extension late on a Wednesday night: priced as they arrive, one
// alert mailed for all of them.
void TestCaptureService::fraudAlertByMailAsCallsArrive()
{
    ServiceRig rig;
    QTemporaryDir mailbox;
    TestMailServer smtp(mailbox.path());
    rig.mailTo(smtp.port());
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QVERIFY(rig.terminal->write(ServiceRig::lateInternationalCalls()));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), 11, 10'000);
    QTRY_COMPARE_WITH_TIMEOUT(smtp.messages().size(), 1, 10'000);
    // One message has arrived; the extra second gives a second one the chance to show up before
    // the count is checked again.
    QTest::qWait(1000);
    QCOMPARE(smtp.messages().size(), 1);
    const QString subject = TestMailServer::subjectOf(smtp.messages()[0]);
    QVERIFY2(subject.contains(QStringLiteral("Possível fraude no ramal 2001: fora de hora")),
             qPrintable(subject));
}

// SIGTERM while the alert is being mailed to a server that takes the connection and never says
// a word: capture ends as usual, and the alert waits in the queue for the next start.
void TestCaptureService::stopsWhileTheMailServerIsSilent()
{
    ServiceRig rig;
    // Never reads or answers. The system completes the connection for a listening socket, so the
    // service's mail waits for a greeting that does not come.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    rig.mailTo(silent.serverPort());
    rig.service.setProcessChannelMode(QProcess::SeparateChannels);
    rig.start();
    QVERIFY(rig.service.waitForStarted());
    QString said;
    // Each read empties the channel, so the pieces are added up: the awaited words may arrive
    // split between two reads, and the end of the log is checked later.
    QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromLocal8Bit(rig.service.readAllStandardError()))
                                 .contains(QStringLiteral("Capturando chamadas")),
                             20'000);
    QVERIFY(rig.terminal->write(ServiceRig::lateInternationalCalls()));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stored().size(), 11, 10'000);
    // The alert is on its way: the courier is connected and waits for the greeting.
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10'000);
    ::kill(pid_t(rig.service.processId()), SIGTERM);
    // Far less than the mail's own time limits.
    QVERIFY(rig.service.waitForFinished(30'000));
    said += QString::fromLocal8Bit(rig.service.readAllStandardError());
    QCOMPARE(rig.service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(rig.service.exitCode(), 0);
    QVERIFY2(said.contains(QStringLiteral("Captura encerrada.")), qPrintable(said));
    QCOMPARE(rig.stored().size(), 11);
    // Opened only after the service has ended, so the queue is seen as it was left for the next
    // start.
    CallStore store(rig.config, uniqueName("reader"));
    store.open();
    const QList<MailQueue::Letter> letters = MailQueue(store).newest(10);
    QCOMPARE(letters.size(), 1);
    // The attempt cut short leaves the letter pending with no try counted against it.
    QCOMPARE(letters[0].state, MailQueue::State::Pending);
    QCOMPARE(letters[0].tries, 0);
}

void TestCaptureService::everyThreadBlocksTheStopSignals_data()
{
    // Each row gives the mode to run, the settings it needs besides the mail ones, and the words
    // that show it is up.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("started");
    // The mail courier's thread starts with the capture.
    QTest::newRow("capture with mail")
        << QStringList{"--capture"} << QByteArray() << QStringLiteral("Capturando chamadas");
    QTest::newRow("web portal") << QStringList{"--web"} << QByteArray("[Web]\nlisten=127.0.0.1:0\n")
                                << QStringLiteral("Portal em");
}

// A stop signal that reaches a thread which does not block it ends the process there and then.
void TestCaptureService::everyThreadBlocksTheStopSignals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(QString, started);
    ServiceRig rig;
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    rig.mailTo(silent.serverPort());
    rig.addSettings(settings);
    rig.service.setProcessChannelMode(QProcess::SeparateChannels);
    // Started directly and not through start, which always asks for capture.
    rig.service.start(QStringLiteral(BILHETADOR_BINARY),
                      arguments + QStringList{"--config", rig.settings});
    QVERIFY(rig.service.waitForStarted());
    QString said;
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += QString::fromLocal8Bit(rig.service.readAllStandardError())).contains(started),
        20'000);
    // In the kernel's mask signal n is bit n - 1: SIGTERM, 15, gives 0x4000 and SIGINT, 2, gives
    // 0x2, together 0x4002.
    const quint64 stopSignals = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));
    QStringList threads;
    // Linux keeps one folder here for each thread of the process. It is listed only after the
    // start message, when the threads of interest are running.
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(rig.service.processId()),
                       QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile status(tasks.next() + QStringLiteral("/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(status.readAll());
        // The first line of the status file holds the thread's name, used to tell which one
        // failed.
        const QString name = text.section(u'\n', 0, 0);
        const qsizetype at = text.indexOf(QStringLiteral("SigBlk:"));
        QVERIFY(at >= 0);
        // The mask follows the seven characters of the label as a hexadecimal number, up to the
        // end of the line.
        const quint64 blocked =
            text.mid(at + 7).section(u'\n', 0, 0).trimmed().toULongLong(nullptr, 16);
        // Both bits must be set; comparing with zero instead would accept a thread that blocks
        // only one of the signals.
        QVERIFY2((blocked & stopSignals) == stopSignals, qPrintable(name));
        threads << name;
    }
    // With the main thread alone the loop would pass without having checked any worker thread.
    QVERIFY2(threads.size() > 1, qPrintable(threads.join(u',')));
    ::kill(pid_t(rig.service.processId()), SIGTERM);
    QVERIFY(rig.service.waitForFinished(30'000));
    QCOMPARE(rig.service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(rig.service.exitCode(), 0);
}

// Runs with a core application only, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestCaptureService)
#include "tst_captureservice.moc"
