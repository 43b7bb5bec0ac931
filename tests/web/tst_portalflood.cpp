#include "floodclients.h"
#include "httpserver.h"
#include "portal.h"
#include "storefixture.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

// A person logs in to the portal while thousands of connections that never finish a request are
// held open against it, the way a flood holds them: the server makes room for the login by
// shutting down the connections that waited longest, and nothing is dropped for its slowness
// while the test runs, so only that lets the person in.
class TestPortalFlood : public QObject
{
    Q_OBJECT
private slots:
    void loginGetsInDuringAFlood_data();
    void loginGetsInDuringAFlood();
};

namespace {

// One request over a new blocking connection from 127.0.0.1, read to its end; empty when the
// server closed it without answering.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    const int socket = FloodClients::connectFrom("127.0.0.1", port);
    if (socket < 0)
        return {};
    pollfd writable{socket, POLLOUT, 0};
    ::poll(&writable, 1, 10'000);
    [[maybe_unused]] const auto sent =
        ::send(socket, request.constData(), request.size(), MSG_NOSIGNAL);
    QByteArray heard;
    for (const QDeadlineTimer within(20'000); !within.hasExpired();) {
        pollfd readable{socket, POLLIN, 0};
        if (::poll(&readable, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const auto got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        heard.append(buffer, got);
    }
    ::close(socket);
    return heard;
}

QByteArray cookieIn(const QByteArray &answer, const QByteArray &name)
{
    const QRegularExpression cookie(
        QStringLiteral("Set-Cookie: %1=([^;\\r]+)").arg(QString::fromLatin1(name)));
    return cookie.match(QString::fromLatin1(answer)).captured(1).toLatin1();
}

// The login form, then the login, then the panel with the session: whether all three answered,
// tried again from the start when the server closed a connection unanswered.
bool loggedIn(quint16 port, const QByteArray &forwardedFor, QDeadlineTimer within)
{
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray headers =
        "Host: " + host + "\r\nConnection: close\r\n" +
        (forwardedFor.isEmpty() ? QByteArray() : "X-Forwarded-For: " + forwardedFor + "\r\n");
    while (!within.hasExpired()) {
        const QByteArray form = exchange(port, "GET /entrar HTTP/1.1\r\n" + headers + "\r\n");
        const QByteArray token = cookieIn(form, "bilhetador_entrada");
        if (token.isEmpty())
            continue;
        const QByteArray fields = "csrf=" + token + "&login=carla&senha=senha+da+carla";
        const QByteArray login =
            exchange(port, "POST /entrar HTTP/1.1\r\n" + headers + "Origin: http://" + host +
                               "\r\nCookie: bilhetador_entrada=" + token +
                               "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: " +
                               QByteArray::number(fields.size()) + "\r\n\r\n" + fields);
        if (login.isEmpty())
            continue;
        const QByteArray session = cookieIn(login, "bilhetador_sessao");
        if (!login.startsWith("HTTP/1.1 303") || session.isEmpty())
            return false;
        for (QByteArray panel; !within.hasExpired();) {
            panel = exchange(port, "GET / HTTP/1.1\r\n" + headers +
                                       "Cookie: bilhetador_sessao=" + session + "\r\n\r\n");
            if (!panel.isEmpty())
                return panel.startsWith("HTTP/1.1 200") && panel.contains("id=\"totais\"");
        }
    }
    return false;
}

} // namespace

void TestPortalFlood::loginGetsInDuringAFlood_data()
{
    // Behind a trusted proxy every connection comes from its address, the flood's too.
    QTest::addColumn<bool>("proxy");
    QTest::newRow("from many addresses") << false;
    QTest::newRow("behind a trusted proxy") << true;
}

void TestPortalFlood::loginGetsInDuringAFlood()
{
    QFETCH(bool, proxy);
    constexpr int kIdle = 10'000;
    constexpr int kNeverEnding = 400;
    constexpr int kSlowFromOne = 30;
    HttpLimits limits;
    if (!FloodClients::allowSockets(kIdle + kNeverEnding + kSlowFromOne + 3 * limits.connections))
        QSKIP("o sistema não deixa abrir descritores bastantes (ulimit -n) para a enxurrada");
    TemporaryStore fixture;
    fixture.store->open();
    PortalUser carla;
    carla.login = QStringLiteral("carla");
    carla.papel = PortalUser::Role::Gestor;
    carla.setores = {QStringLiteral("Vendas")};
    PortalUsers(*fixture.store).add(carla, "senha da carla");
    AppSettings settings;
    settings.store = fixture.config;
    Portal portal(settings, false);
    limits.requestSeconds = limits.timeoutSeconds = 600;
    if (proxy)
        limits.trustedProxies = {{QHostAddress::LocalHost, 32}};
    HttpServer server([&portal](const HttpRequest &request) { return portal.handle(request); },
                      limits);
    server.start(QHostAddress::LocalHost, 0);
    const QByteArray proxyAddress = proxy ? QByteArray("127.0.0.1") : QByteArray();
    const QByteArray neverEnding = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: ";
    // 20 from each address, as many as the server lets one address keep.
    const FloodClients idle(server.port(), {kIdle / 20, 20, {}, false, proxyAddress, 0});
    const FloodClients trickling(server.port(),
                                 {kNeverEnding / 20, 20, neverEnding, true, proxyAddress, 600});
    const FloodClients slow(server.port(), {1, kSlowFromOne, neverEnding, true,
                                            proxy ? proxyAddress : QByteArray("127.0.0.9"), 0});
    // As many as the server holds are connected: it is full.
    QTRY_VERIFY_WITH_TIMEOUT(idle.connected() >= int(limits.connections), 60'000);
    QVERIFY(loggedIn(server.port(), proxy ? QByteArray("203.0.113.7") : QByteArray(),
                     QDeadlineTimer(120'000)));
}

QTEST_MAIN(TestPortalFlood)
#include "tst_portalflood.moc"
