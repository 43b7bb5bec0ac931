/*
 * Drives a NetworkInput with real sockets on loopback and follows what arrives through the capture
 * pipeline to the store. A Rig joins store, journal, notifier, pipeline and input; a QTcpSocket or
 * QTcpServer plays the exchange at the other end. Both ends live in the same thread, so the input
 * reads only while the event loop turns, which is what the qWait and QTRY_ macros are for. Results
 * are read from the stored calls, the rejected lines, the journal and the messages told.
 */
#include "call/recordlimit.h"
#include "capture/capturepipeline.h"
#include "common/failure.h"
#include "filefixture.h"
#include "input/network/networkinput.h"
#include "recordgenerator.h"
#include "recordingnotifier.h"
#include "store/calllist.h"
#include "store/capturedcalls.h"
#include "storefixture.h"

#include <algorithm>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <sys/socket.h>
#include <vector>

// Call records over TCP, with a fake exchange on loopback: in both roles records land as rows
// as from the serial port, records of two connections never mix, a record cut by a dropped
// connection is kept, a peer that is not allowed is shut out, and the login is answered.
class TestNetworkCapture : public QObject
{
    Q_OBJECT
private slots:
    void serverStoresRecordsInAwkwardPieces();
    void twoConnectionsNeverMix();
    void endlessLineIsKeptOnceWithItsLength();
    void peerNotAllowedIsClosed();
    void idlePeersNeverPushOutTheExchange();
    void silentPeersAreProbed_data();
    void silentPeersAreProbed();
    void clientReconnectsAndKeepsCutRecord();
    void clientLogsIn();
    void passwordFileReadableByOthersIsRefused();
};

namespace {

quint16 freePort()
{
    // Port 0 lets the system choose. The probe closes on return, so the number was free a moment
    // ago and is not reserved.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QStringList rejectedReasons(CallStore &store)
{
    QStringList reasons;
    for (const RejectedLine &line : CapturedCalls(store).rejectedLines())
        reasons << line.reason;
    return reasons;
}

// The order of the members matters: they are built from top to bottom and destroyed from bottom to
// top. The pipeline refers to the store, the journal and the notifier, which therefore come before
// it and outlive it.
struct Rig
{
    TemporaryStore fixture;
    RawJournal journal{fixture.folder.filePath(QStringLiteral("journal"))};
    RecordingNotifier notifier;
    CapturePipeline pipeline{*fixture.store, journal, notifier, RegionalSettings(),
                             QStringLiteral("pc1")};
    NetworkInput input{RecordEnd::cr()};
    RecordGenerator generator{7};

    explicit Rig(const NetworkSettings &settings)
    {
        // The input is attached and the pipeline started before any test can open the connection,
        // so whatever arrives first already has somewhere to go. Opening is left to the test, as a
        // client needs its exchange to be listening by then.
        pipeline.attach(input);
        pipeline.start();
        input.applySettings(settings);
    }

    // Only the server role is set by name. The client tests leave `role` as NetworkSettings has it
    // and give a host and port to connect to.
    static NetworkSettings server(quint16 port)
    {
        NetworkSettings settings;
        settings.role = NetworkSettings::Role::Server;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = port;
        return settings;
    }
};

// The rig listening with `settings` on a free port, which it returns. A port probed free may be
// taken before the rig listens on it (other tests' clients take ports of the same range by the
// thousand), so a listen refused tries another.
quint16 listenOnAFreePort(Rig &rig, NetworkSettings settings)
{
    // The loop ends by returning the port or by the fifth refusal, which is thrown on, so that a
    // lasting failure is seen and not tried for ever. Each attempt probes a new port and has to
    // apply the settings again before open().
    for (int attempt = 1;; ++attempt) {
        settings.port = freePort();
        rig.input.applySettings(settings);
        try {
            rig.input.open();
            return settings.port;
        } catch (const Failure &) {
            if (attempt == 5)
                throw;
        }
    }
}

// The rig listening on a free port and the exchange connected to it.
bool listenAndConnect(Rig &rig, QTcpSocket &exchange)
{
    // The port 0 given here is replaced before the input is opened. The result is returned and not
    // checked here, because a QVERIFY that fails leaves only the function it is in.
    const quint16 port = listenOnAFreePort(rig, Rig::server(0));
    exchange.connectToHost(QHostAddress::LocalHost, port);
    return exchange.waitForConnected(2000);
}

// The exchange's side of a connection: writes and waits for the bytes to leave.
void send(QTcpSocket &socket, const QByteArray &bytes)
{
    socket.write(bytes);
    // waitForBytesWritten is also false when nothing was left to write, hence the second
    // condition. The short wait lets the input read this piece before the next is sent; otherwise
    // the pieces could arrive joined and the cuts would test nothing.
    QVERIFY(socket.waitForBytesWritten(2000) || socket.bytesToWrite() == 0);
    QTest::qWait(20);
}

} // namespace

void TestNetworkCapture::serverStoresRecordsInAwkwardPieces()
{
    Rig rig(Rig::server(0));
    QTcpSocket exchange;
    QVERIFY(listenAndConnect(rig, exchange));

    QStringList expected;
    QByteArray stream;
    for (int i = 0; i < 30; ++i) {
        const QByteArray record = rig.generator.record();
        expected << storedFormOf(record);
        // The CR ends a record and is not part of it. It counts in the stream, and so in the
        // journal's offset at the end.
        stream += record + '\r';
    }
    // Pieces of a fixed 97 bytes take no account of where records end, so a piece may hold the end
    // of one record and the start of the next. The input has to put them together again.
    for (qsizetype at = 0; at < stream.size(); at += 97)
        send(exchange, stream.mid(at, 97));

    QTRY_COMPARE(storedCallTimes(*rig.fixture.store), expected);
    QCOMPARE(rejectedReasons(*rig.fixture.store), QStringList());
    // Through the journal, as from the serial port.
    QCOMPARE(CapturedCalls(*rig.fixture.store).journalPosition(QStringLiteral("pc1")).offset,
             stream.size());
}

void TestNetworkCapture::twoConnectionsNeverMix()
{
    Rig rig(Rig::server(0));
    const quint16 port = listenOnAFreePort(rig, Rig::server(0));
    QTcpSocket first;
    QTcpSocket second;
    for (QTcpSocket *exchange : {&first, &second}) {
        exchange->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(exchange->waitForConnected(2000));
    }
    // waitForConnected tells only that the system completed the connection. The input takes it in
    // its event loop, so both have to be counted before the pieces are sent.
    QTRY_COMPARE(rig.input.connectionCount(), 2);
    const QByteArray a = rig.generator.record();
    const QByteArray b = rig.generator.record();
    // The pieces are interleaved: 30 bytes of a, 10 of b, then the rest of each. With one buffer
    // for both, the start of b would land in the middle of a. Record a is completed first, so it
    // is also stored first.
    send(first, a.left(30));
    send(second, b.left(10));
    send(first, a.mid(30) + '\r');
    send(second, b.mid(10) + '\r');

    QTRY_COMPARE(storedCallTimes(*rig.fixture.store),
                 (QStringList{storedFormOf(a), storedFormOf(b)}));
    QCOMPARE(rejectedReasons(*rig.fixture.store), QStringList());
}

void TestNetworkCapture::endlessLineIsKeptOnceWithItsLength()
{
    Rig rig(Rig::server(0));
    QTcpSocket exchange;
    QVERIFY(listenAndConnect(rig, exchange));
    // A megabyte and a half without a record end, in many reads, then a record.
    const qsizetype sent = 3 * 512 * 1024 + 100;
    const QByteArray record = rig.generator.record();
    const QByteArray before = rig.generator.record();
    // What has not left when send() returns goes out while the QTRY_COMPARE below turns the event
    // loop.
    send(exchange, before + '\r' + QByteArray(sent, 'x') + '\r' + record + '\r');
    QTRY_COMPARE(storedCallTimes(*rig.fixture.store),
                 (QStringList{storedFormOf(before), storedFormOf(record)}));
    const auto rejected = CapturedCalls(*rig.fixture.store).rejectedLines();
    // One rejected line for the whole run, not one for each read: the text is cut to
    // kMaxLineLength, while the reason gives the full length and ends with the sender's port.
    QCOMPARE(rejected.size(), 1);
    QCOMPARE(rejected.first().line, QString(RecordFramer::kMaxLineLength, u'x'));
    QVERIFY2(rejected.first().reason.startsWith(
                 QStringLiteral("Linha de %1 bytes, mais de 4096 sem CR").arg(sent)),
             qPrintable(rejected.first().reason));
    QVERIFY(rejected.first().reason.endsWith(QStringLiteral(":%1)").arg(exchange.localPort())));
    // The journal holds the records, not the run.
    qint64 journaled = 0;
    for (const QFileInfo &file : QDir(rig.journal.directory()).entryInfoList(QDir::Files))
        journaled += file.size();
    // The two records and their two CRs. A run that reached the journal would make this larger by
    // over a million bytes.
    QCOMPARE(journaled, before.size() + record.size() + 2);
}

void TestNetworkCapture::peerNotAllowedIsClosed()
{
    NetworkSettings settings = Rig::server(0);
    settings.allowed = {QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8"))};
    Rig rig(settings);
    const quint16 port = listenOnAFreePort(rig, settings);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTcpSocket forger;
        forger.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(forger.waitForConnected(2000));
        // Written at once, before the refusal is noticed at this end. The record must not be
        // stored even though it was sent over a connection that the system had accepted.
        forger.write(rig.generator.record() + '\r');
        QTRY_COMPARE(forger.state(), QAbstractSocket::UnconnectedState);
    }
    QCOMPARE(rig.input.connectionCount(), 0);
    QCOMPARE(CallList(*rig.fixture.store).countCalls(), 0);
    // Two attempts and a single message: a peer that keeps trying is told of once and does not
    // flood the notifier.
    QCOMPARE(rig.notifier.messages,
             QStringList{"Conexão recusada de 127.0.0.1: o endereço não está em [Input] allowed."});
}

// More peers than the input holds connect and say nothing: the quietest are closed to make
// room, never the exchange that sends records, and another exchange still gets in.
void TestNetworkCapture::idlePeersNeverPushOutTheExchange()
{
    Rig rig(Rig::server(0));
    QTcpSocket exchange;
    QVERIFY(listenAndConnect(rig, exchange));
    const QByteArray first = rig.generator.record();
    // The exchange sends a record before the others come, and waiting for it to be stored makes
    // sure that the input has seen it speak.
    send(exchange, first + '\r');
    QTRY_COMPARE(storedCallTimes(*rig.fixture.store), QStringList{storedFormOf(first)});
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int peer = 0; peer < 2 * NetworkInput::kMostConnections; ++peer) {
        idle.push_back(std::make_unique<QTcpSocket>());
        // The peer port of the exchange is the port the rig listens on.
        idle.back()->connectToHost(QHostAddress::LocalHost, exchange.peerPort());
        QVERIFY(idle.back()->waitForConnected(2000));
        QTest::qWait(1); // the input takes each in turn, as it would in its own loop
    }
    const auto closed = [&] {
        return std::count_if(idle.begin(), idle.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    };
    // With room for k connections, the exchange and 2k idle peers make 2k + 1, so k + 1 have to be
    // closed. The exchange is still connected, so all of those are idle peers. The state is that
    // of the peers' own sockets, which learn of the closing from the event loop, hence the
    // repeated comparison.
    QTRY_COMPARE(closed(), qsizetype(NetworkInput::kMostConnections + 1));
    QCOMPARE(rig.input.connectionCount(), NetworkInput::kMostConnections);
    QCOMPARE(exchange.state(), QAbstractSocket::ConnectedState);

    // All places are taken at this point. One more idle peer has to give way, and the count stays
    // at the most allowed.
    QTcpSocket another;
    another.connectToHost(QHostAddress::LocalHost, exchange.peerPort());
    QVERIFY(another.waitForConnected(2000));
    const QByteArray second = rig.generator.record();
    const QByteArray third = rig.generator.record();
    send(exchange, second + '\r');
    send(another, third + '\r');
    QTRY_COMPARE(storedCallTimes(*rig.fixture.store),
                 (QStringList{storedFormOf(first), storedFormOf(second), storedFormOf(third)}));
    QCOMPARE(rig.input.connectionCount(), NetworkInput::kMostConnections);
}

void TestNetworkCapture::silentPeersAreProbed_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("the exchange connects") << true;
    QTest::newRow("capture connects") << false;
}

// An exchange switched off says nothing: the input's end of the connection asks within minutes,
// so that the connection ends and capture takes the exchange's next one, or connects again.
void TestNetworkCapture::silentPeersAreProbed()
{
    QFETCH(bool, server);
    QTcpServer listening;
    QTcpSocket exchangeSide;
    QTcpSocket *exchange = &exchangeSide;
    std::unique_ptr<Rig> rig;
    // The same check for both roles. In one the input accepted the connection and in the other it
    // made it, so the options have to be set on both paths. In each, connectionCount reaching 1
    // shows that the input holds its socket before it is searched for.
    if (server) {
        rig = std::make_unique<Rig>(Rig::server(0));
        QVERIFY(listenAndConnect(*rig, exchangeSide));
        QTRY_COMPARE(rig->input.connectionCount(), 1);
    } else {
        QVERIFY(listening.listen(QHostAddress::LocalHost, 0));
        NetworkSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = listening.serverPort();
        rig = std::make_unique<Rig>(settings);
        rig->input.open();
        QVERIFY(listening.waitForNewConnection(2000));
        exchange = listening.nextPendingConnection();
        QTRY_COMPARE(rig->input.connectionCount(), 1);
    }
    // The input's socket is this process's too: the one whose ends are the exchange's swapped.
    int found = -1;
    // The input does not give out its socket, so the process's descriptors are tried one by one.
    // Those that are not IPv4 sockets, or have another local port, are passed over. The exchange's
    // own socket has the same two ports the other way round.
    for (int descriptor = 0; descriptor < 4096 && found < 0; ++descriptor) {
        sockaddr_in local{};
        sockaddr_in remote{};
        // The system writes the real length into `size`, so it is set again before the second
        // call.
        socklen_t size = sizeof local;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&local), &size) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != exchange->peerPort())
            continue;
        size = sizeof remote;
        // In the server role the listening socket has the same local port, but it has no peer, so
        // getpeername fails on it. Only the connection to this exchange passes both conditions.
        if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&remote), &size) == 0 &&
            ntohs(remote.sin_port) == exchange->localPort())
            found = descriptor;
    }
    QVERIFY(found >= 0);
    auto option = [&](int level, int name) {
        // The value stays at -1 if the option cannot be read, and SO_KEEPALIVE then does not
        // compare equal to 1.
        int value = -1;
        socklen_t size = sizeof value;
        ::getsockopt(found, level, name, &value, &size);
        return value;
    };
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // TCP_KEEPIDLE is the silence before the first probe; after it come TCP_KEEPCNT probes,
    // TCP_KEEPINTVL seconds apart. With 60, 6 and 10, for example, a dead peer would be given up
    // after 60 + 60 = 120 seconds. The sum may be 300 at most.
    const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
    const int probes = option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
    QVERIFY2(idle + probes <= 5 * 60,
             qPrintable(QStringLiteral("%1 + %2 s").arg(idle).arg(probes)));
}

void TestNetworkCapture::clientReconnectsAndKeepsCutRecord()
{
    QTcpServer exchange;
    QVERIFY(exchange.listen(QHostAddress::LocalHost, 0));
    NetworkSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = exchange.serverPort();
    Rig rig(settings);
    rig.input.open();

    QVERIFY(exchange.waitForNewConnection(2000));
    QTcpSocket *link = exchange.nextPendingConnection();
    const QByteArray whole = rig.generator.record();
    const QByteArray cut = rig.generator.record();
    // One record with its CR, then 40 bytes of another without any. The wait for the first call
    // shows that these bytes arrived before the connection is closed.
    send(*link, whole + '\r' + cut.left(40));
    QTRY_COMPARE(CallList(*rig.fixture.store).countCalls(), 1);
    link->close();

    // The part of the record the connection left is kept, and the client comes back by itself.
    QTRY_COMPARE(rejectedReasons(*rig.fixture.store).size(), 1);
    QVERIFY(rejectedReasons(*rig.fixture.store)
                .constFirst()
                .startsWith(QStringLiteral("Registro incompleto: a ligação com a central caiu")));
    QCOMPARE(CapturedCalls(*rig.fixture.store).rejectedLines().constFirst().line,
             QString::fromLatin1(cut.left(40)));
    // Not waitForNewConnection: the client's retry needs the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(exchange.hasPendingConnections(), 5000);
    link = exchange.nextPendingConnection();
    const QByteArray after = rig.generator.record();
    // The record after the break must be stored by itself. If the 40 bytes had stayed in the
    // buffer, they would be put in front of it and spoil it.
    send(*link, after + '\r');
    QTRY_COMPARE(storedCallTimes(*rig.fixture.store),
                 (QStringList{storedFormOf(whole), storedFormOf(after)}));

    QStringList outages;
    for (const QString &message : rig.notifier.messages) {
        // Of all the messages only those about the connection are kept, each cut at its first
        // colon, so that what changes from run to run is not compared. One loss and one return are
        // expected, in that order and without repetition.
        if (message.startsWith(QStringLiteral("Sem ligação")) || message.contains(u"voltou"))
            outages << message.section(u':', 0, 0);
    }
    QCOMPARE(outages, (QStringList{"Sem ligação com a central em 127.0.0.1",
                                   "A ligação com a central em 127.0.0.1"}));
}

void TestNetworkCapture::clientLogsIn()
{
    QTemporaryDir folder;
    const QString passwordFile = writeFileIn(folder, QStringLiteral("senha"), "s3gredo\n");
    // Only the owner may read the file. With any wider permission open() refuses it, as the last
    // test shows, and the login would not begin.
    QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner);
    QTcpServer exchange;
    QVERIFY(exchange.listen(QHostAddress::LocalHost, 0));
    NetworkSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = exchange.serverPort();
    settings.loginPrompt = QStringLiteral("login:");
    settings.user = QStringLiteral("bilhetes");
    settings.passwordFile = passwordFile;
    Rig rig(settings);
    rig.input.open();

    QVERIFY(exchange.waitForNewConnection(2000));
    QTcpSocket *link = exchange.nextPendingConnection();
    QByteArray answers;
    // Each try adds what has arrived since the last one, so an answer that comes in pieces is
    // still recognised, and `answers` holds all that the input has sent.
    auto awaitAnswer = [&](const QByteArray &answer) {
        QTRY_VERIFY(answers.append(link->readAll()).endsWith(answer));
    };
    // The prompt comes after a greeting and is cut in two, so it has to be recognised across reads
    // and not within a single one.
    send(*link, "PABX 2000\r\nlog");
    send(*link, "in: ");
    awaitAnswer("bilhetes\r\n");
    send(*link, "Password: ");
    // The line end of the password file is not part of the password: the answer is the text alone,
    // followed by the same CR LF as the user name.
    awaitAnswer("s3gredo\r\n");
    // The whole of what was sent: each answer once, in order, and nothing before the first prompt.
    QCOMPARE(answers, QByteArray("bilhetes\r\ns3gredo\r\n"));
    const QByteArray record = rig.generator.record();
    // The line end left from the login comes right before the first record. It must neither become
    // an empty rejected line nor stay stuck to the record.
    send(*link, "\r\n" + record + '\r');

    QTRY_COMPARE(storedCallTimes(*rig.fixture.store), QStringList{storedFormOf(record)});
    // The dialogue is neither a call nor a rejected line, and the password is never told.
    QCOMPARE(rejectedReasons(*rig.fixture.store), QStringList());
    for (const QString &message : rig.notifier.messages)
        QVERIFY2(!message.contains(QStringLiteral("s3gredo")), qPrintable(message));
}

void TestNetworkCapture::passwordFileReadableByOthersIsRefused()
{
    QTemporaryDir folder;
    const QString passwordFile = writeFileIn(folder, QStringLiteral("senha"), "s3gredo\n");
    // Reading by the group is enough for a refusal. The rest is as in the login that works, so the
    // permission is what makes the difference.
    QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    NetworkSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    // Nobody listens on this port. The error expected is about the file, so the file has to be
    // checked whether or not there is an exchange to connect to.
    settings.port = freePort();
    settings.loginPrompt = QStringLiteral("login:");
    settings.user = QStringLiteral("bilhetes");
    settings.passwordFile = passwordFile;
    NetworkInput input{RecordEnd::cr()};
    input.applySettings(settings);
    try {
        input.open();
        // QFAIL records the failure and returns, without throwing, so it is not caught below.
        QFAIL("the password file was read");
    } catch (const Failure &error) {
        QVERIFY(error.message().contains(QStringLiteral("pode ser lido por outros usuários")));
    }
    // After the refusal the input must not be left connected.
    QVERIFY(!input.connected());
}

QTEST_GUILESS_MAIN(TestNetworkCapture)
#include "tst_networkcapture.moc"
