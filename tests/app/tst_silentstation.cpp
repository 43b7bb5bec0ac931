/*
 * Runs two capture processes on one store, each with its own pseudoterminal as serial port and its
 * own settings and data folders, and with mail going to a server inside the test. The test watches
 * through a third connection, held by Reader, and waits for beats and letters to appear instead of
 * sleeping for fixed times. The stages form one sequence: both alive, pc2 killed, pc2 started
 * again, pc2 ended in order. Each stage builds on what the one before left in the store, so they
 * cannot be reordered.
 */
#include "common/failure.h"
#include "mailserver.h"
#include "pseudoterminal.h"
#include "store/mailqueue.h"
#include "store/stationbeats.h"
#include "storefixture.h"

#include <csignal>
#include <QFile>
#include <QProcess>
#include <QTest>

// Two capture services on one store, each beating into it: one killed outright is told silent by
// the other, by one mail, and is in view again once it is back; one stopped on purpose is not
// told.
class TestSilentStation : public QObject
{
    Q_OBJECT
private slots:
    void stationKilledIsToldSilentByTheOther();
};

namespace {

// A minute of the stations' timing lasts this long here: a beat every quarter second.
constexpr int kTestMinuteMs = 500;

// The terminal member is built before the constructor's body runs, which needs its path for the
// settings file. The destructor kills the service, so a failed check leaves no capture process
// behind.
struct Station
{
    QString name;
    PseudoTerminal terminal;
    QString settings;
    QProcess service;

    Station(const QString &name, const QTemporaryDir &folder, const StoreConfig &config,
            quint16 mailPort)
        : name(name), settings(folder.filePath(name + QStringLiteral(".conf")))
    {
        QFile file(settings);
        file.open(QIODevice::WriteOnly);
        // With a test minute of 500 ms, stationSilenceMinutes=2 amounts to one second without a
        // beat.
        file.write(settingsFor(config) + "[ComPort]\nport=" + terminal.path().toUtf8() +
                   "\nflowControl=none\nstation=" + name.toUtf8() +
                   "\n[Alarm]\nstationSilenceMinutes=2\nmailTo=ti@example.com\n[Mail]\n"
                   "host=127.0.0.1\nsecurity=none\nport=" +
                   QByteArray::number(mailPort) + "\nfrom=pabx@example.com\n");
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Separate folders keep the two services from sharing files on this machine; what one
        // knows of the other has to come through the store.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(name));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(name));
        environment.insert(QStringLiteral("BILHETADOR_TEST_MINUTE_MS"),
                           QString::number(kTestMinuteMs));
        service.setProcessEnvironment(environment);
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Station()
    {
        service.kill();
        service.waitForFinished();
    }
    // Called a second time for pc2 after the kill, with the same terminal and settings, so it
    // comes back as the same station.
    bool start()
    {
        service.start(QStringLiteral(BILHETADOR_BINARY), {"--capture", "--config", settings});
        return service.waitForStarted();
    }
};

struct Reader
{
    explicit Reader(const StoreConfig &config) : store(config, uniqueName("reader")) {}

    // Gives nothing both for a station without a beat and for a Failure of the store, so that
    // inside the QTRY macros a passing failure just means another poll.
    std::optional<StationState> station(const QString &name)
    {
        try {
            for (const StationState &each : StationBeats(store).list()) {
                if (each.beat.estacao == name)
                    return each;
            }
        } catch (const Failure &) {
            store.close();
        }
        return std::nullopt;
    }
    // Counts letters in the store's queue by their exact subject, whether or not they have been
    // delivered, among the newest 100.
    int silenceMails(const QString &name)
    {
        int count = 0;
        try {
            for (const MailQueue::Letter &letter : MailQueue(store).newest(100))
                count += letter.subject ==
                         QStringLiteral("[Bilhetador] Estação %1 em silêncio").arg(name);
        } catch (const Failure &) {
            store.close();
        }
        return count;
    }

    CallStore store;
};

} // namespace

void TestSilentStation::stationKilledIsToldSilentByTheOther()
{
    QTemporaryDir folder;
    const StoreConfig config = testStoreConfig(folder);
    QTemporaryDir mailbox;
    TestMailServer smtp(mailbox.path());
    Station pc1(QStringLiteral("pc1"), folder, config, smtp.port());
    Station pc2(QStringLiteral("pc2"), folder, config, smtp.port());
    QVERIFY(pc1.start());
    QVERIFY(pc2.start());
    Reader reader(config);

    // A call of today's through pc2's port: its beat counts it and names its record.
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(pc2.terminal.write("2001   0001 " + now.toString("dd/MM/yy").toLatin1() + "  " +
                               now.toString("HH:mm").toLatin1() +
                               ":00 0:05:00 0002112125551234    0042 S\r"));
    // Asks the store afresh on each call, so two uses in one condition may see different beats.
    const auto beatOfPc2 = [&] { return reader.station(QStringLiteral("pc2")); };
    QTRY_VERIFY_WITH_TIMEOUT(
        beatOfPc2() && beatOfPc2()->beat.chamadasHoje == 1 && beatOfPc2()->beat.ligado, 20'000);
    const StationBeat alive = beatOfPc2()->beat;
    QVERIFY(alive.ultimoRegistro.isValid());
    QCOMPARE(alive.bytesDiario, 0);
    QVERIFY(!alive.host.isEmpty());
    QVERIFY(!alive.versao.isEmpty());
    // pc1 has to be beating before the kill, since it is the one that must notice the silence.
    QVERIFY(reader.station(QStringLiteral("pc1")));

    ::kill(pid_t(pc2.service.processId()), SIGKILL);
    QVERIFY(pc2.service.waitForFinished());
    QTRY_COMPARE_WITH_TIMEOUT(reader.silenceMails(QStringLiteral("pc2")), 1, 30'000);
    QVERIFY(beatOfPc2()->silencioAvisado.isValid());
    // pc1 beats on, six times more, and tells it no more.
    const QDateTime told = reader.station(QStringLiteral("pc1"))->beat.batida;
    // Three test minutes are 1,500 ms, longer than the one-second silence limit, so a repeated
    // letter would have had time to appear. Waiting for pc1's own beat also proves that the
    // watcher was still running.
    QTRY_VERIFY_WITH_TIMEOUT(reader.station(QStringLiteral("pc1"))->beat.batida >=
                                 told.addMSecs(3 * kTestMinuteMs),
                             30'000);
    QCOMPARE(reader.silenceMails(QStringLiteral("pc2")), 1);
    QCOMPARE(reader.silenceMails(QStringLiteral("pc1")), 0);
    // The queue already holds the letter, but its delivery may come later, hence the wait here.
    QTRY_COMPARE_WITH_TIMEOUT(smtp.messages().size(), 1, 30'000);
    QVERIFY(TestMailServer::subjectOf(smtp.messages()[0]).contains(u"Estação pc2 em silêncio"));

    // Back, it beats again: its silence may be told anew.
    QVERIFY(pc2.start());
    // Coming back must clear the mark that the silence was told, or a later silence of pc2 would
    // go unreported.
    QTRY_VERIFY_WITH_TIMEOUT(beatOfPc2() && !beatOfPc2()->silencioAvisado.isValid() &&
                                 !beatOfPc2()->beat.encerrada,
                             20'000);

    // Stopped on purpose, it says so with its last beat, and is not told silent.
    pc2.service.terminate();
    QVERIFY(pc2.service.waitForFinished());
    QCOMPARE(pc2.service.exitCode(), 0);
    QVERIFY(beatOfPc2()->beat.encerrada);
    const QDateTime stopped = reader.station(QStringLiteral("pc1"))->beat.batida;
    // Four test minutes are 2,000 ms, twice the silence limit, so a station wrongly taken for
    // silent would have been told by now.
    QTRY_VERIFY_WITH_TIMEOUT(reader.station(QStringLiteral("pc1"))->beat.batida >=
                                 stopped.addMSecs(4 * kTestMinuteMs),
                             30'000);
    // The letter from the kill is still counted, so 1 means that no second one was added.
    QCOMPARE(reader.silenceMails(QStringLiteral("pc2")), 1);
}

QTEST_GUILESS_MAIN(TestSilentStation)
#include "tst_silentstation.moc"
