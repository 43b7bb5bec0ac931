#include "recordgenerator.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTest>

// The exchange simulator as a TCP server behaves as an exchange's TCP output: a peer that goes
// away, politely or not, is replaced by the next one to connect, which gets the records from where
// the last one stopped.
class TestPabxSim : public QObject
{
    Q_OBJECT
private slots:
    void servesOneConnectionAfterAnother_data();
    void servesOneConnectionAfterAnother();
};

namespace {

// The simulator listening on a port of its choosing, on loopback only.
struct ListeningSimulator
{
    QProcess process;
    quint16 port = 0;

    ListeningSimulator(int count, int rate, int seed)
    {
        process.start(QStringLiteral(PABX_SIM),
                      {QStringLiteral("--tcp-listen"), QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("--count"), QString::number(count), QStringLiteral("--rate"),
                       QString::number(rate), QStringLiteral("--seed"), QString::number(seed)});
        if (process.waitForReadyRead(10'000))
            port = process.readLine().trimmed().toUShort();
    }
    ~ListeningSimulator()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5'000);
        }
    }
};

// Whatever a connection receives until it has `lines` lines, or until the simulator closes it
// when `lines` is 0.
QByteArray receive(quint16 port, int lines, bool reset)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10'000))
        return "no connection";
    QByteArray got;
    for (int waits = 0; waits < 100; ++waits) {
        if (lines > 0 && got.count('\r') >= lines)
            break;
        if (!socket.waitForReadyRead(200) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        got += socket.readAll();
    }
    got += socket.readAll();
    if (reset)
        socket.abort();
    else
        socket.disconnectFromHost();
    return got;
}

} // namespace

void TestPabxSim::servesOneConnectionAfterAnother_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("the peer closes") << false;
    QTest::newRow("the peer resets") << true;
}

void TestPabxSim::servesOneConnectionAfterAnother()
{
    QFETCH(bool, reset);
    constexpr int kCount = 6;
    // Two a second: a peer goes away well before the next record is due.
    ListeningSimulator simulator(kCount, 2, 7);
    QVERIFY(simulator.port != 0);
    const QByteArray first = receive(simulator.port, 2, reset);
    QVERIFY2(first.count('\r') >= 2, first.constData());
    const QByteArray second = receive(simulator.port, 0, false);
    QVERIFY2(second.count('\r') >= 1, second.constData());

    RecordGenerator generator(7);
    QByteArray expected;
    for (int i = 0; i < kCount; ++i)
        expected += generator.line();
    QCOMPARE(first + second, expected);
    QVERIFY(simulator.process.state() == QProcess::NotRunning ||
            simulator.process.waitForFinished(10'000));
    QCOMPARE(simulator.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestPabxSim)
#include "tst_pabxsim.moc"
