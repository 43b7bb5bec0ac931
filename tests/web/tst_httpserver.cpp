#include "httpserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <unistd.h>

// The server as clients that do not play fair meet it: connections left idle or trickling
// headers that never end must not keep a person's request from its answer; HTTPS speaks only
// TLS 1.2 and 1.3 with forward-secret, authenticated ciphers.
class TestHttpServer : public QObject
{
    Q_OBJECT
private slots:
    void slowClientsLeaveRoom_data();
    void slowClientsLeaveRoom();
    void oneAddressIsHeldToItsShare();
    void tlsRefusesOldProtocolsAndCiphers_data();
    void tlsRefusesOldProtocolsAndCiphers();
};

namespace {

HttpResponse answered(const HttpRequest &)
{
    return {200, "text/plain", "ok\n", {}};
}

// A non-blocking TCP connection to the server from a loopback address of our choosing; -1 when
// refused at once.
int connectFrom(const QByteArray &source, quint16 port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.constData(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
        (::connect(socket, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 &&
         errno != EINPROGRESS)) {
        ::close(socket);
        return -1;
    }
    return socket;
}

void sendSome(int socket, const QByteArray &bytes)
{
    [[maybe_unused]] const auto sent =
        ::send(socket, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
}

// A person's request, tried again while it is refused, until it is answered or `within` ends.
bool answeredWhileOthersTrickle(quint16 port, const std::vector<int> &slow, bool trickle,
                                QDeadlineTimer within)
{
    int asker = -1;
    QByteArray heard;
    while (!within.hasExpired()) {
        if (trickle) {
            for (const int each : slow)
                sendSome(each, "a");
        }
        if (asker < 0) {
            asker = connectFrom("127.0.0.1", port);
            heard.clear();
            QTest::qWait(50); // the connection is made
            sendSome(asker, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        }
        pollfd ready{asker, POLLIN, 0};
        if (::poll(&ready, 1, 500) <= 0)
            continue;
        char buffer[512];
        const auto got = ::recv(asker, buffer, sizeof buffer, 0);
        if (got > 0) {
            heard.append(buffer, got);
            if (heard.contains("\r\n\r\nok\n"))
                break;
            continue;
        }
        ::close(asker); // refused: the server had no room for it
        asker = -1;
    }
    if (asker >= 0)
        ::close(asker);
    return heard.startsWith("HTTP/1.1 200") && heard.contains("\r\n\r\nok\n");
}

} // namespace

void TestHttpServer::slowClientsLeaveRoom_data()
{
    QTest::addColumn<int>("first"); // the others' addresses: 127.0.0.FIRST on; the asker is .1
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("each");
    QTest::addColumn<bool>("trickle");         // headers that never end, a byte at a time
    QTest::addColumn<unsigned>("connections"); // the server's limit; 0: the default
    // The others' address is a trusted reverse proxy's, and their connections stay open all the
    // while: every user comes through it.
    QTest::addColumn<bool>("proxy");
    QTest::newRow("idle, from many addresses") << 2 << 12 << 20 << false << 0u << false;
    QTest::newRow("headers never ending, from many addresses")
        << 2 << 12 << 20 << true << 0u << false;
    QTest::newRow("idle, more than the server holds") << 2 << 12 << 20 << false << 100u << false;
    QTest::newRow("headers never ending, more than the server holds")
        << 2 << 12 << 20 << true << 100u << false;
    QTest::newRow("headers never ending, from the asker's address")
        << 1 << 1 << 30 << true << 0u << false;
    QTest::newRow("held open, from a trusted proxy's address")
        << 1 << 1 << 30 << false << 0u << true;
}

void TestHttpServer::slowClientsLeaveRoom()
{
    QFETCH(int, first);
    QFETCH(int, addresses);
    QFETCH(int, each);
    QFETCH(bool, trickle);
    QFETCH(unsigned, connections);
    QFETCH(bool, proxy);
    HttpLimits limits;
    limits.requestSeconds = 2; // the default's work, sooner
    if (proxy) {
        limits.trustedProxies = {{QHostAddress::LocalHost, 32}};
        limits.requestSeconds = limits.timeoutSeconds = 120;
    }
    if (connections > 0)
        limits.connections = connections;
    HttpServer server(answered, limits);
    server.start(QHostAddress::LocalHost, 0);
    std::vector<int> slow;
    for (int address = first; address < first + addresses; ++address) {
        const QByteArray source = "127.0.0." + QByteArray::number(address);
        for (int connection = 0; connection < each; ++connection) {
            if (const int socket = connectFrom(source, server.port()); socket >= 0)
                slow.push_back(socket);
        }
    }
    QTest::qWait(200);
    if (trickle) {
        for (const int socket : slow)
            sendSome(socket, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: ");
    }
    const bool got =
        answeredWhileOthersTrickle(server.port(), slow, trickle, QDeadlineTimer(20'000));
    for (const int socket : slow)
        ::close(socket);
    QVERIFY(got);
}

// An address that is not a trusted proxy keeps at most its share of connections open: the
// server closes the others at once (accepting on several workers, it may let a few more in).
void TestHttpServer::oneAddressIsHeldToItsShare()
{
    HttpLimits limits;
    limits.perAddress = 5;
    limits.requestSeconds = limits.timeoutSeconds = 120; // none is dropped for being slow
    limits.trustedProxies = {{QHostAddress(QStringLiteral("127.0.0.3")), 32}};
    HttpServer server(answered, limits);
    server.start(QHostAddress::LocalHost, 0);
    constexpr int kTried = 20;
    std::vector<int> opened;
    for (int connection = 0; connection < kTried; ++connection) {
        if (const int socket = connectFrom("127.0.0.2", server.port()); socket >= 0)
            opened.push_back(socket);
    }
    QCOMPARE(int(opened.size()), kTried);
    const int mostKept = int(limits.perAddress + limits.workers);
    int closed = 0;
    for (const QDeadlineTimer within(10'000); closed < kTried - mostKept && !within.hasExpired();) {
        QTest::qWait(100);
        closed = 0;
        for (const int socket : opened) {
            char byte = 0;
            const auto got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            closed += got == 0 || (got < 0 && errno == ECONNRESET) ? 1 : 0;
        }
    }
    for (const int socket : opened)
        ::close(socket);
    QVERIFY2(closed >= kTried - mostKept, qPrintable(QString::number(closed)));
}

void TestHttpServer::tlsRefusesOldProtocolsAndCiphers_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("TLS 1.3") << QStringList{"-tls1_3"} << true;
    QTest::newRow("TLS 1.2, ECDHE and GCM")
        << QStringList{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"} << true;
    QTest::newRow("TLS 1.1") << QStringList{"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"} << false;
    QTest::newRow("TLS 1.2, RSA key exchange")
        << QStringList{"-tls1_2", "-cipher", "AES128-SHA"} << false;
    QTest::newRow("TLS 1.2, ECDHE and CBC")
        << QStringList{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"} << false;
}

void TestHttpServer::tlsRefusesOldProtocolsAndCiphers()
{
    QFETCH(QStringList, options);
    QFETCH(bool, accepted);
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("openssl is not installed");
    QTemporaryDir folder;
    const QString certificate = folder.filePath(QStringLiteral("portal.pem"));
    const QString key = folder.filePath(QStringLiteral("portal.key"));
    QProcess made;
    made.start(QStringLiteral("openssl"),
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                "/CN=127.0.0.1", "-keyout", key, "-out", certificate});
    QVERIFY(made.waitForFinished(60'000) && made.exitCode() == 0);
    QFile certificateFile(certificate);
    QFile keyFile(key);
    QVERIFY(certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    HttpServer server(answered, HttpLimits{});
    server.start(QHostAddress::LocalHost, 0, certificateFile.readAll(), keyFile.readAll());

    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(
        QStringLiteral("openssl"),
        QStringList{"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(server.port())} +
            options);
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished(30'000));
    const QByteArray said = client.readAll();
    const bool handshook = client.exitCode() == 0 && !said.contains("Cipher is (NONE)");
    QVERIFY2(handshook == accepted, said.constData());
}

QTEST_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
