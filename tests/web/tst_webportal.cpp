/*
 * Runs a call-records portal end to end. Most cases build a PortalRig, which fills a temporary
 * store, puts a Portal behind an HttpServer on a local port and talks to it with a network client
 * that keeps cookies. A request leaves through get(), post() or logIn(), the server hands it to
 * Portal::handle, and the test reads the status, headers and body that come back. What pages do
 * not show, such as audit rows and queued mail, is read from the store. Three cases use
 * PortalSessions alone, with a clock moved by hand. Expected counts rest on the rig's four seeded
 * calls.
 */
#include "httpserver.h"
#include "portal.h"
#include "portalsessions.h"
#include "samplecall.h"
#include "store/audittrail.h"
#include "store/calllist.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "store/mailqueue.h"
#include "store/portalusers.h"
#include "store/stationbeats.h"
#include "store/webhookqueue.h"
#include "storefixture.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

// The portal over HTTP as a browser meets it: a manager sees the calls of their department on
// every page, export and API call, whatever the URL says; outside text is shown as text; a form
// from another site, a guessed password and a wrong order are refused; everything is audited.
class TestWebPortal : public QObject
{
    Q_OBJECT
private slots:
    // Each test makes its own rig or PortalSessions, so none depends on what another left behind
    // and one can be run alone.
    void managerSeesOnlyTheirDepartment();
    void outsideTextIsShownAsText();
    void formsFromElsewhereAreRefused();
    void guessingPasswordsIsSlowedDown();
    void guessesAreForgotten();
    void loginFormsLeaveOldestFirst();
    // Qt Test takes the rows from the function of the same name ending in _data and runs the test
    // once per row, so the two names must change together. Each row starts with a fresh rig.
    void guessingBehindAProxy_data();
    void guessingBehindAProxy();
    void plantedLoginTokenIsNotTaken();
    void sessionsEndAfterTheirLifetime();
    void leavingEverySession();
    void onlyAdministratorsSeeTheAudit();
    void administratorsSeeTheLastWebhooks();
    void administratorsSeeTheStations();
    void largePdfOffersTheSpreadsheet();
    void newCallsShowAtOnce();
    void callsOrLegs_data();
    void callsOrLegs();
    void otherNamesAreMisdirected_data();
    void otherNamesAreMisdirected();
    void hiddenDigitsCannotBeGuessed_data();
    void hiddenDigitsCannotBeGuessed();
    void missedCallsWithinTheScope();
    void largeExportIsMadeInTheBackground();
};

namespace {

// One portal with its store, its server and a browser. Members are destroyed in reverse order: the
// browser first, then the server, then the portal its handler calls, and the store last, so keep
// them in this order. The server's handler holds a pointer to the rig, which must therefore stay
// where it was built.
struct PortalRig
{
    TemporaryStore fixture;
    // Kept after construction so that a test can change it and build another Portal from it, as
    // largeExportIsMadeInTheBackground does.
    AppSettings settings;
    std::unique_ptr<Portal> portal;
    std::unique_ptr<HttpServer> server;
    // Its cookie jar is what makes it one browser: a test that puts in a new jar goes on as
    // another browser, without the first one's session.
    QNetworkAccessManager browser;

    // Read at each request, so a test can speak for one client and then for another through the
    // same rig.
    QByteArray forwardedFor; // sent as X-Forwarded-For when not empty

    // The defaults give a portal with no digits masked, no host names set and no proxy trusted.
    // These choices come in as arguments because the portal and the server are built, and the
    // server started, before the constructor returns.
    explicit PortalRig(int maskDigits = 0, const QStringList &hosts = {},
                       const QList<QPair<QHostAddress, int>> &trustedProxies = {})
    {
        fixture.store->open();
        std::vector<CaptureOutcome> calls;
        // Stored in this order, they get the Cod 1 to 4 that callsOrLegs counts on. Two calls of
        // 2001 and one of 2002 belong to Vendas and the one of 3001 to Finanças, so Carla is
        // expected to see 3 calls and an administrator 4.
        for (const char *ramal : {"2001", "2001", "2002", "3001"}) {
            CallRow call = sampleCall(QString::fromLatin1(ramal));
            call.codUsuario.clear();
            // A fixed day, so that the tests can ask for December 2026 whatever day they run on.
            call.dataFinal = QDate(2026, 12, 15);
            calls.push_back(call);
        }
        CapturedCalls(*fixture.store).storeCaptured(calls, {}, QStringLiteral("pc1"));
        Directory extensions(*fixture.store, Directory::Kind::Extensions);
        // The name is markup on purpose: outsideTextIsShownAsText looks for it, escaped, on the
        // calls page.
        extensions.add({QStringLiteral("2001"), QStringLiteral("<script>x</script>"),
                        QStringLiteral("Vendas")});
        extensions.add({QStringLiteral("2002"), QStringLiteral("Sala"), QStringLiteral("Vendas")});
        extensions.add(
            {QStringLiteral("3001"), QStringLiteral("Caixa"), QStringLiteral("Finanças")});
        PortalUser carla;
        carla.login = QStringLiteral("carla");
        carla.papel = PortalUser::Role::Gestor;
        // Her one department, which holds 2001 and 2002; 3001 is the extension that must not reach
        // her on a page, in an export or in the API.
        carla.setores = {QStringLiteral("Vendas")};
        PortalUsers(*fixture.store).add(carla, "senha da carla");
        settings.store = fixture.config;
        // Set after the store's settings are copied whole, since the copy would overwrite it.
        settings.store.maskDigits = maskDigits;
        settings.web.hosts = hosts;
        portal = std::make_unique<Portal>(settings, false);
        HttpLimits limits;
        limits.trustedProxies = trustedProxies;
        // The handler looks up the portal member at each request instead of holding the Portal
        // itself, so a test can replace it and the running server answers with the new one.
        server = std::make_unique<HttpServer>(
            [this](const HttpRequest &request) { return portal->handle(request); }, limits);
        // Port 0 lets the system choose a free port, so that tests running side by side do not
        // clash; url() asks the server which one it got.
        server->start(QHostAddress::LocalHost, 0);
        browser.setCookieJar(new QNetworkCookieJar(&browser));
        // Redirects are left unfollowed because the tests judge the 303 itself, which is how the
        // portal answers both a login accepted and a page asked for without a session.
        browser.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    // The path is filled in last: it may hold escapes such as %3C, and a later arg() would take
    // the %3 for a place to fill.
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(path));
    }

    struct Answer
    {
        // Stays 0 when no HTTP answer came, since the missing attribute converts to 0, so a failed
        // connection never matches a status the tests expect.
        int status = 0;
        QByteArray body;
        QList<QNetworkReply::RawHeaderPair> headers;
    };

    // Waits in a local event loop until the reply has finished, which makes each request read as a
    // plain call. Status, body and headers are copied out before the reply is handed to
    // deleteLater(), so the Answer outlives it.
    Answer send(QNetworkReply *reply)
    {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      reply->readAll(), reply->rawHeaderPairs()};
        reply->deleteLater();
        return answer;
    }
    QNetworkRequest request(const QString &path) const
    {
        QNetworkRequest made(url(path));
        if (!forwardedFor.isEmpty())
            made.setRawHeader("X-Forwarded-For", forwardedFor);
        return made;
    }
    Answer get(const QString &path) { return send(browser.get(request(path))); }
    // Sends a form as a browser would, cookies included. Without an origin it names the portal's
    // own, so that only a test that passes another one meets the check of the origin;
    // forwardedProto stands for what a proxy says of the browser's connection.
    Answer post(const QString &path, const QUrlQuery &fields, const QString &origin = {},
                const QByteArray &forwardedProto = {})
    {
        QNetworkRequest form = request(path);
        if (!forwardedProto.isEmpty())
            form.setRawHeader("X-Forwarded-Proto", forwardedProto);
        form.setHeader(QNetworkRequest::ContentTypeHeader,
                       QStringLiteral("application/x-www-form-urlencoded"));
        // An origin is scheme, host and port with nothing after them, hence the URL without its
        // path.
        form.setRawHeader(
            "Origin", (origin.isEmpty() ? url({}).toString(QUrl::RemovePath) : origin).toUtf8());
        return send(browser.post(form, fields.toString(QUrl::FullyEncoded).toUtf8()));
    }
    // Takes the first hidden csrf field of a page, or an empty string when the page has none, as
    // with an answer of 421.
    static QString csrfOf(const QByteArray &page)
    {
        return QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""))
            .match(QString::fromUtf8(page))
            .captured(1);
    }
    // Asks for the form first, because the post needs both the token in the page and the cookie
    // that came with it, which the browser's jar keeps. It returns the answer to the post: 303
    // when let in, 401 for a wrong password, 429 during a pause.
    Answer logIn(const QString &login, const QString &password)
    {
        const QString token = csrfOf(get(QStringLiteral("/entrar")).body);
        QUrlQuery fields;
        fields.addQueryItem(QStringLiteral("csrf"), token);
        fields.addQueryItem(QStringLiteral("login"), login);
        fields.addQueryItem(QStringLiteral("senha"), password);
        return post(QStringLiteral("/entrar"), fields);
    }
};

} // namespace

void TestWebPortal::managerSeesOnlyTheirDepartment()
{
    PortalRig rig;
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 303); // to /entrar
    const auto in = rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    QCOMPARE(in.status, 303);
    bool httpOnly = false;
    // Only the session's own cookie is judged: HttpOnly keeps it from the page's scripts, and
    // SameSite=Strict from requests that other sites start.
    for (const auto &[name, value] : in.headers) {
        if (name == "Set-Cookie" && value.startsWith("bilhetador_sessao="))
            httpOnly = value.contains("HttpOnly") && value.contains("SameSite=Strict");
    }
    QVERIFY(httpOnly);

    const QString december = QStringLiteral("inicio=2026-12-01&fim=2026-12-31");
    // The plain period, then three ways to reach past the department: naming another one
    // (Finanças, encoded), naming an extension outside it, and asking for another order.
    for (const QString &asked : {QString(), QStringLiteral("&setor=Finan%C3%A7as"),
                                 QStringLiteral("&ramal=3001"), QStringLiteral("&ordem=Custo")}) {
        const auto page = rig.get(QStringLiteral("/chamadas?") + december + asked);
        QCOMPARE(page.status, 200);
        // The cell's tags here and the semicolons in the CSV pin 3001 to a whole field, while the
        // JSON is searched for it anywhere.
        QVERIFY(!page.body.contains("<td>3001</td>"));
        const auto api = rig.get(QStringLiteral("/api/chamadas?") + december + asked);
        QVERIFY2(!api.body.contains("3001"), api.body.constData());
        const auto csv = rig.get(QStringLiteral("/exportar/chamadas.csv?") + december + asked);
        QVERIFY(!csv.body.contains(";3001;"));
    }
    const auto all = rig.get(QStringLiteral("/api/chamadas?") + december);
    // The four calls seeded less the one of 3001.
    QVERIFY2(all.body.startsWith("{\"chamadas\":3,"), all.body.constData());
    const auto csv = rig.get(QStringLiteral("/exportar/chamadas.csv?") + december);
    QCOMPARE(csv.body.count('\n'), 4); // the header and the three calls, never only a page

    // The test opens the same store a second time, under a connection name of its own, beside the
    // one the portal uses.
    CallStore store(rig.fixture.config, uniqueName("audit"));
    store.open();
    QSqlQuery actions(store.database());
    QVERIFY(actions.exec(QStringLiteral("SELECT COUNT(*) FROM Auditoria WHERE Login = 'carla'")) &&
            actions.next());
    // Fifteen rows: the login, four choices asked of three addresses each, and the last API call
    // and CSV. The first visit, before the login, left none under her name.
    QCOMPARE(actions.value(0).toInt(), 1 + 4 * 3 + 2);
    // An empty answer means that no row breaks the trail.
    QVERIFY(!AuditTrail(store).firstBroken());
}

void TestWebPortal::outsideTextIsShownAsText()
{
    PortalRig rig;
    rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    // First the text that comes in the URL: the filter is shown again on the page, so it must come
    // back escaped.
    const auto page =
        rig.get(QStringLiteral("/chamadas?inicio=2026-12-01&fim=2026-12-31&ramal=%3Cscript%3E"));
    QVERIFY(!page.body.contains("<script>"));
    QVERIFY(page.body.contains("&lt;script&gt;"));
    // Then the text that was stored: the name given to extension 2001 in the directory.
    const auto calls = rig.get(QStringLiteral("/chamadas?inicio=2026-12-01&fim=2026-12-31"));
    QVERIFY(!calls.body.contains("<script>x"));
    QVERIFY(calls.body.contains("&lt;script&gt;x&lt;/script&gt;"));
    bool policy = false;
    // The policy is a second barrier behind the escaping: a browser runs scripts from the portal's
    // own files but none written into the page.
    for (const auto &[name, value] : calls.headers)
        policy =
            policy || (name == "Content-Security-Policy" && value.contains("script-src 'self'") &&
                       !value.contains("unsafe-inline"));
    QVERIFY(policy);
}

void TestWebPortal::formsFromElsewhereAreRefused()
{
    PortalRig rig;
    const QString token = PortalRig::csrfOf(rig.get(QStringLiteral("/entrar")).body);
    QUrlQuery fields;
    fields.addQueryItem(QStringLiteral("csrf"), token);
    fields.addQueryItem(QStringLiteral("login"), QStringLiteral("carla"));
    fields.addQueryItem(QStringLiteral("senha"), QStringLiteral("senha da carla"));
    // Token, login and password are all right here, so the 403 can come only from the origin.
    QCOMPARE(
        rig.post(QStringLiteral("/entrar"), fields, QStringLiteral("http://outro.site")).status,
        403);
    // Now the origin is right and the token is a guess. QUrlQuery would keep both values under the
    // same key, hence the removal first.
    fields.removeQueryItem(QStringLiteral("csrf"));
    fields.addQueryItem(QStringLiteral("csrf"), QStringLiteral("adivinhado"));
    QCOMPARE(rig.post(QStringLiteral("/entrar"), fields).status, 403);
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 303);

    // Behind a proxy on this machine that speaks HTTPS to browsers, forms come from https://;
    // without the proxy's word they are another site's.
    const QString https = QStringLiteral("https://127.0.0.1:%1").arg(rig.server->port());
    // A fresh form, because the next two posts have to differ in nothing but the proxy's header.
    fields.removeQueryItem(QStringLiteral("csrf"));
    fields.addQueryItem(QStringLiteral("csrf"),
                        PortalRig::csrfOf(rig.get(QStringLiteral("/entrar")).body));
    QCOMPARE(rig.post(QStringLiteral("/entrar"), fields, https).status, 403);
    // The same token goes out again, so the refusal above must leave it unspent: checking the
    // origin after spending the token would turn this 303 into a 403.
    const auto proxied = rig.post(QStringLiteral("/entrar"), fields, https, "https");
    QCOMPARE(proxied.status, 303);
    bool secure = false;
    // The browser's side is HTTPS, so its session cookie must be marked to travel over HTTPS only.
    for (const auto &[name, value] : proxied.headers)
        secure = secure || (name == "Set-Cookie" && value.startsWith("bilhetador_sessao=") &&
                            value.contains("; Secure"));
    QVERIFY(secure);
}

void TestWebPortal::guessingPasswordsIsSlowedDown()
{
    PortalRig rig;
    // Up to the limit each wrong password is answered 401; the pause starts with the attempt after
    // it.
    for (int attempt = 0; attempt < Portal::kMaxFailures; ++attempt)
        QCOMPARE(rig.logIn(QStringLiteral("carla"), QStringLiteral("errada")).status, 401);
    // Even the right password waits: letting it through would tell the guesser that it was found.
    QCOMPARE(rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla")).status, 429);
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 303);
    // A guesser who goes on is told to wait each time, and the audit says the pause once.
    for (int attempt = 0; attempt < 3; ++attempt)
        QCOMPARE(rig.logIn(QStringLiteral("carla"), QStringLiteral("errada")).status, 429);
    CallStore store(rig.fixture.config, uniqueName("audit"));
    store.open();
    QSqlQuery actions(store.database());
    // In the order written, so that last() below is the newest row.
    QVERIFY(actions.exec(QStringLiteral("SELECT Acao FROM Auditoria ORDER BY Cod")));
    QStringList said;
    while (actions.next())
        said << actions.value(0).toString();
    // Only the attempts that were really checked count as refused. The first one paused, with the
    // right password, writes the single row of the pause, and the three after it write nothing.
    QCOMPARE(said.count(QStringLiteral("entrada recusada")), Portal::kMaxFailures);
    QCOMPARE(said.last(), QStringLiteral("entrada adiada"));
    QCOMPARE(said.count(QStringLiteral("entrada adiada")), 1);
}

// A guesser trying a new name at every attempt: past the pause no name is kept, and what was
// kept goes once its window is over, so that the server's memory does not grow with the tries.
void TestWebPortal::guessesAreForgotten()
{
    // The sessions read the time through the lambda, which holds this variable by reference: time
    // passes only where the test moves it.
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(8, 0));
    PortalSessions sessions(30, 12, [&] { return now; });
    const QString guesser = QStringLiteral("203.0.113.5");
    int told = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Each name fails at most once, so only the address they share can reach the limit and
        // bring the pause.
        const QString login = QStringLiteral("palpite%1").arg(attempt);
        // A Throttle counts as true while paused. As in the portal's use, failed() is called only
        // for attempts that were let through, which is what keeps new names out during the pause.
        if (const PortalSessions::Throttle throttle = sessions.throttled(login, guesser))
            told += throttle.newlyPaused ? 1 : 0;
        else
            sessions.failed(login, guesser);
        // A thousand attempts half a second apart cover 500 seconds, a little over eight minutes,
        // in which the pause may be announced once only.
        now = now.addMSecs(500);
    }
    QCOMPARE(told, 1);
    // The names that failed before the pause, plus their address, with room for one more; without
    // the pause it would be a thousand.
    QVERIFY2(sessions.guessersKept() <= PortalSessions::kMaxFailures + 2,
             qPrintable(QString::number(sessions.guessersKept())));
    now = now.addSecs(PortalSessions::kFailureWindowMinutes * 60);
    // Someone else is asked about, from another address: the guesser's entries must go without the
    // guesser coming back.
    QVERIFY(!sessions.throttled(QStringLiteral("carla"), QStringLiteral("198.51.100.7")));
    QCOMPARE(sessions.guessersKept(), 0);
}

// Behind a reverse proxy every person comes from the proxy's address: only a proxy the settings
// trust is believed about the client, so that one person's guesses pause only their own logins,
// and a client that writes the header itself gains nothing.
void TestWebPortal::guessingBehindAProxy_data()
{
    QTest::addColumn<bool>("trusted"); // 127.0.0.1, where the requests come from
    QTest::addColumn<QByteArray>("guesserSays");
    QTest::addColumn<QByteArray>("carlaSays");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("address"); // in the audit, for Carla's attempt
    QTest::newRow("forged by a client, not through a trusted proxy")
        << false << QByteArray("203.0.113.5") << QByteArray("203.0.113.9") << 429 << "127.0.0.1";
    // The address counted is the one the proxy names, so the guesser's pause does not reach the
    // other client.
    QTest::newRow("another client of a trusted proxy")
        << true << QByteArray("203.0.113.5") << QByteArray("203.0.113.9") << 303 << "203.0.113.9";
    QTest::newRow("the same client of a trusted proxy")
        << true << QByteArray("203.0.113.5") << QByteArray("203.0.113.5") << 429 << "203.0.113.5";
    QTest::newRow("a client forging what comes before the proxy's word")
        << true << QByteArray("198.51.100.1, 203.0.113.5")
        << QByteArray("198.51.100.7, 203.0.113.5") << 429 << "203.0.113.5";
    QTest::newRow("a chain of trusted proxies")
        << true << QByteArray("203.0.113.5, 127.0.0.1") << QByteArray("203.0.113.9, 127.0.0.1")
        << 303 << "203.0.113.9";
}

void TestWebPortal::guessingBehindAProxy()
{
    QFETCH(bool, trusted);
    QFETCH(QByteArray, guesserSays);
    QFETCH(QByteArray, carlaSays);
    QFETCH(int, status);
    QFETCH(QString, address);
    // A prefix of 32 trusts this one address and not its neighbours.
    PortalRig rig(0, {},
                  trusted ? QList<QPair<QHostAddress, int>>{{QHostAddress::LocalHost, 32}}
                          : QList<QPair<QHostAddress, int>>{});
    rig.forwardedFor = guesserSays;
    // The guesses go to another login, so that Carla's has no failures of its own and a 429 for
    // her can come only from the shared address.
    for (int attempt = 0; attempt < Portal::kMaxFailures; ++attempt)
        QCOMPARE(rig.logIn(QStringLiteral("ninguem"), QStringLiteral("errada")).status, 401);
    // Carla comes from another browser, without the cookies of the guesser's forms.
    rig.browser.setCookieJar(new QNetworkCookieJar(&rig.browser));
    rig.forwardedFor = carlaSays;
    QCOMPARE(rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla")).status, status);
    CallStore store(rig.fixture.config, uniqueName("audit"));
    // Her attempt is the last thing audited, whether she was let in or told to wait.
    const QList<AuditTrail::Row> latest = AuditTrail(store).latest(1);
    QCOMPARE(latest.first().entry.login, QStringLiteral("carla"));
    QCOMPARE(latest.first().entry.endereco, address);
}

// Anyone can plant a cookie for the portal's name (from a neighbouring subdomain, say): the
// login form's token is one the server made, or the login is refused.
void TestWebPortal::plantedLoginTokenIsNotTaken()
{
    PortalRig rig;
    // A value the server never made. The test puts it both in the cookie and in the form, so
    // merely comparing the two would let it pass.
    const QByteArray planted(43, 'A');
    QNetworkCookie cookie("bilhetador_entrada", planted);
    cookie.setPath(QStringLiteral("/entrar"));
    // Planted again before the post, since the form just fetched may have replaced the cookie with
    // the server's own.
    const auto plant = [&] { rig.browser.cookieJar()->setCookiesFromUrl({cookie}, rig.url({})); };
    plant();
    const QString offered = PortalRig::csrfOf(rig.get(QStringLiteral("/entrar")).body);
    QVERIFY(!offered.isEmpty());
    // Showing the planted value in the form would make it a good token, known to whoever planted
    // it.
    QVERIFY(offered.toLatin1() != planted);

    plant();
    QUrlQuery fields;
    fields.addQueryItem(QStringLiteral("csrf"), QString::fromLatin1(planted));
    fields.addQueryItem(QStringLiteral("login"), QStringLiteral("carla"));
    fields.addQueryItem(QStringLiteral("senha"), QStringLiteral("senha da carla"));
    const auto refused = rig.post(QStringLiteral("/entrar"), fields);
    QCOMPARE(refused.status, 403);
    QVERIFY(refused.body.contains("O formulário expirou"));
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 303);
    // The form the server made still lets Carla in, once.
    QCOMPARE(rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla")).status, 303);
}

// However busy, a session ends [Web] sessionHours after its login; unused, after sessionMinutes.
void TestWebPortal::sessionsEndAfterTheirLifetime()
{
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(8, 0));
    // Thirty minutes unused and twelve hours in all, on the test's clock.
    PortalSessions sessions(30, 12, [&] { return now; });
    PortalUser carla;
    carla.login = QStringLiteral("carla");
    const QByteArray busy = sessions.open(carla);
    const QByteArray idle = sessions.open(carla);
    // 72 steps of ten minutes make twelve hours, with each gap well under the thirty minutes that
    // would end the session for want of use.
    for (int step = 0; step < 12 * 6; ++step) { // every ten minutes
        QVERIFY2(sessions.find(busy), qPrintable(now.toString()));
        now = now.addSecs(10 * 60);
    }
    // Opened with the other but not used since, it went long ago.
    QVERIFY(!sessions.find(idle));
    // The limit itself still counts as inside: at 20:00 the session opened at 08:00 is found, and
    // a minute later it is not.
    QVERIFY(sessions.find(busy)); // 12 hours exactly
    now = now.addSecs(60);
    QVERIFY(!sessions.find(busy));
    QVERIFY(!sessions.find(busy)); // gone for good, not only for this call
}

// Login forms asked for without end push out the oldest, and one older than an hour is sent
// again; each is taken once.
void TestWebPortal::loginFormsLeaveOldestFirst()
{
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(8, 0));
    PortalSessions sessions(30, 12, [&] { return now; });
    const QByteArray stale = sessions.loginToken({});
    // One second past the lifetime, so that the token is just too old and a new one must come back
    // in its place.
    now = now.addSecs(PortalSessions::kLoginFormMinutes * 60 + 1);
    QVERIFY(sessions.loginToken(stale) != stale);
    const QByteArray first = sessions.loginToken({});
    // A token still good is given back as it is, so opening the form in a second tab does not
    // spoil the first.
    QCOMPARE(sessions.loginToken(first), first);
    const QByteArray spent = sessions.loginToken({});
    QVERIFY(sessions.spendLoginToken(spent));
    QVERIFY(!sessions.spendLoginToken(spent));
    QByteArray second;
    // Exactly as many new forms as are kept: they push out those made before the loop, while the
    // first of the loop just fits. Keeping one more or one fewer would fail a check below.
    for (qsizetype form = 0; form < PortalSessions::kLoginFormsKept; ++form) {
        const QByteArray fresh = sessions.loginToken({});
        if (form == 0)
            second = fresh;
    }
    QVERIFY(!sessions.spendLoginToken(first));
    QVERIFY(!sessions.spendLoginToken(stale));
    QVERIFY(sessions.spendLoginToken(second));
}

// "Sair de todas as sessões": every browser where the login is open is logged out, by a form
// with the session's token, and the audit says so.
void TestWebPortal::leavingEverySession()
{
    PortalRig rig;
    QCOMPARE(rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla")).status, 303);
    // The manager deletes the jar it owns when another is set, so this one is detached first;
    // setting it again later hands it back.
    auto *elsewhere = rig.browser.cookieJar();
    elsewhere->setParent(nullptr); // kept while the other browser logs in
    rig.browser.setCookieJar(new QNetworkCookieJar(&rig.browser));
    QCOMPARE(rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla")).status, 303);
    const auto panel = rig.get(QStringLiteral("/chamadas"));
    QCOMPARE(panel.status, 200);
    QVERIFY(panel.body.contains("action=\"/sair-de-todas\""));

    QUrlQuery fields;
    // A wrong token must change nothing: the next request shows the session still open.
    fields.addQueryItem(QStringLiteral("csrf"), QStringLiteral("adivinhado"));
    QCOMPARE(rig.post(QStringLiteral("/sair-de-todas"), fields).status, 403);
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 200);

    fields.clear();
    fields.addQueryItem(QStringLiteral("csrf"), PortalRig::csrfOf(panel.body));
    QCOMPARE(rig.post(QStringLiteral("/sair-de-todas"), fields).status, 303);
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 303);
    // Back to the first browser, which sent no form itself and yet has lost its session.
    rig.browser.setCookieJar(elsewhere);
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 303);

    CallStore store(rig.fixture.config, uniqueName("audit"));
    // The redirects just before leave no row, so the newest is the logout, with both sessions
    // counted.
    const QList<AuditTrail::Row> latest = AuditTrail(store).latest(1);
    QCOMPARE(latest.first().entry.acao, QStringLiteral("saida de todas as sessoes"));
    QCOMPARE(latest.first().entry.detalhes, QStringLiteral("sessoes=2"));
}

void TestWebPortal::onlyAdministratorsSeeTheAudit()
{
    PortalRig rig;
    PortalUser admin;
    admin.login = QStringLiteral("admin");
    admin.papel = PortalUser::Role::Administrador;
    PortalUsers(*rig.fixture.store).add(admin, "senha do admin");
    rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    // This refusal also writes the audit row the administrator looks for below, so Carla has to
    // come first.
    QCOMPARE(rig.get(QStringLiteral("/auditoria")).status, 403);
    rig.browser.setCookieJar(new QNetworkCookieJar(&rig.browser));
    rig.logIn(QStringLiteral("admin"), QStringLiteral("senha do admin"));
    const auto audit = rig.get(QStringLiteral("/auditoria"));
    QCOMPARE(audit.status, 200);
    QVERIFY(audit.body.contains("A auditoria está inteira."));
    QVERIFY(audit.body.contains("<td>pagina recusada</td>"));
    QVERIFY(audit.body.contains("<td>carla</td>"));
}

void TestWebPortal::administratorsSeeTheLastWebhooks()
{
    PortalRig rig;
    PortalUser admin;
    admin.login = QStringLiteral("admin");
    admin.papel = PortalUser::Role::Administrador;
    PortalUsers(*rig.fixture.store).add(admin, "senha do admin");
    CapturedCalls calls(*rig.fixture.store);
    // Switched on before storing, since it is the storing of calls that queues their webhook.
    calls.queueWebhooks(true);
    // Both calls go in together, and the page is expected to show them as one webhook with their
    // first and last Cod.
    const QList<qint64> stored =
        calls.storeCaptured({sampleCall("4001"), sampleCall("4002")}, {}, "pc1");
    WebhookQueue queue(*rig.fixture.store);
    const qint64 alert = queue.addAlert("{}", QDateTime::currentDateTime());
    // What a receiver answers is its own text: shown, never run.
    queue.markFailed(alert, QStringLiteral("HTTP 500: <script>x()</script>"), true,
                     QDateTime::currentDateTime());
    rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    QCOMPARE(rig.get(QStringLiteral("/webhooks")).status, 403);
    rig.browser.setCookieJar(new QNetworkCookieJar(&rig.browser));
    rig.logIn(QStringLiteral("admin"), QStringLiteral("senha do admin"));
    const auto page = rig.get(QStringLiteral("/webhooks"));
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("<td>chamadas</td>"));
    QVERIFY(page.body.contains("<td>falhou</td>"));
    QVERIFY(page.body.contains("&lt;script&gt;"));
    QVERIFY(!page.body.contains("<script>x()"));
    QVERIFY2(page.body.contains(QStringLiteral("<td>2 (Cod %1–%2)</td>")
                                    .arg(stored.first())
                                    .arg(stored.last())
                                    .toUtf8()),
             page.body.constData());
}

// Each station's row as its heartbeat left it, one silent for long; a station's name is its own
// text, shown and never run.
void TestWebPortal::administratorsSeeTheStations()
{
    PortalRig rig;
    PortalUser admin;
    admin.login = QStringLiteral("admin");
    admin.papel = PortalUser::Role::Administrador;
    PortalUsers(*rig.fixture.store).add(admin, "senha do admin");
    const QDateTime now = QDateTime::currentDateTime();
    StationBeat beat;
    beat.estacao = QStringLiteral("recepcao");
    beat.batida = now;
    beat.ligado = true;
    beat.chamadasHoje = 42;
    beat.host = QStringLiteral("pc-recepcao");
    StationBeats(*rig.fixture.store).beat(beat);
    beat.estacao = QStringLiteral("<b>galpao</b>");
    // The same object serves for the second station: what is not set again here, such as the host
    // and the calls of the day, goes along from the first.
    beat.batida = now.addSecs(-40 * 60);
    beat.ligado = false;
    beat.ligacaoDesde = QDateTime(QDate(2026, 12, 30), QTime(8, 15));
    beat.bytesDiario = 512;
    StationBeats(*rig.fixture.store).beat(beat);

    rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    const auto refused = rig.get(QStringLiteral("/estacoes"));
    QCOMPARE(refused.status, 403);
    // The refusal must not name a station either, and the home page must not offer her the link.
    QVERIFY(!refused.body.contains("recepcao"));
    QVERIFY(!rig.get(QStringLiteral("/")).body.contains("href=\"/estacoes\""));
    rig.browser.setCookieJar(new QNetworkCookieJar(&rig.browser));
    rig.logIn(QStringLiteral("admin"), QStringLiteral("senha do admin"));
    QVERIFY(rig.get(QStringLiteral("/")).body.contains("href=\"/estacoes\""));
    const auto page = rig.get(QStringLiteral("/estacoes"));
    QCOMPARE(page.status, 200);
    // Decoded first, because the expected text has accents and is compared as UTF-16.
    const QString body = QString::fromUtf8(page.body);
    QVERIFY2(body.contains(u"<td>recepcao</td><td>em dia</td>"), page.body.constData());
    QVERIFY(body.contains(u"<td>42</td>"));
    QVERIFY(body.contains(u"<td>ligado</td>"));
    QVERIFY(body.contains(u"<td>&lt;b&gt;galpao&lt;/b&gt;</td><td>silenciosa há 40 min</td>"));
    QVERIFY(body.contains(u"<td>sem ligação desde 30/12/2026 08:15</td>"));
    QVERIFY(body.contains(u"<td>512</td>"));
    QVERIFY(!body.contains(u"<b>galpao"));
}

void TestWebPortal::largePdfOffersTheSpreadsheet()
{
    PortalRig rig;
    std::vector<CaptureOutcome> many;
    // As many calls as a PDF may hold, all within Carla's department; the three she already had
    // carry the month past the limit.
    for (qint64 each = 0; each < Portal::kPdfLargestCalls; ++each) {
        // One call a second, starting again at midnight after 86400 of them, so that the time
        // stays within the day.
        CallRow call = sampleCall(QStringLiteral("2002"), QTime(0, 0).addSecs(int(each % 86400)));
        call.dataFinal = QDate(2026, 12, 16);
        many.push_back(call);
    }
    CapturedCalls(*rig.fixture.store).storeCaptured(many, {}, QStringLiteral("pc1"));
    rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    const QString december = QStringLiteral("inicio=2026-12-01&fim=2026-12-31");
    const auto refused = rig.get(QStringLiteral("/exportar/chamadas.pdf?") + december);
    QCOMPARE(refused.status, 422);
    // The link keeps the period asked for, with its names in alphabetical order and the ampersand
    // escaped as an attribute requires.
    QVERIFY(refused.body.contains("href=\"/exportar/chamadas.csv?fim=2026-12-31&amp;"
                                  "inicio=2026-12-01\""));
    // The 15th holds only the three seeded calls, which shows that the size is what was refused,
    // not the format.
    const auto oneDay =
        rig.get(QStringLiteral("/exportar/chamadas.pdf?inicio=2026-12-15&fim=2026-12-15"));
    QCOMPARE(oneDay.status, 200);
    QVERIFY(oneDay.body.startsWith("%PDF"));
}

// The figures people share are worked out again as soon as a call comes or goes.
void TestWebPortal::newCallsShowAtOnce()
{
    PortalRig rig;
    rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    const QString december = QStringLiteral("?inicio=2026-12-01&fim=2026-12-31");
    // Reads the figure on the card titled Chamadas; an empty string comes back when the card is
    // missing, and no comparison accepts it.
    const auto callsIn = [&](const QString &path) {
        const QByteArray body = rig.get(path + december).body;
        return QRegularExpression(QStringLiteral("Chamadas</div><div class=\"fs-4\">(\\d+)"))
            .match(QString::fromUtf8(body))
            .captured(1);
    };
    // The page and the API are asked once before anything changes, so that a figure kept from here
    // would show up as a wrong count later.
    QCOMPARE(callsIn(QStringLiteral("/")), QStringLiteral("3"));
    QVERIFY(
        rig.get(QStringLiteral("/api/chamadas") + december).body.startsWith("{\"chamadas\":3,"));

    CallRow call = sampleCall(QStringLiteral("2002"));
    call.dataFinal = QDate(2026, 12, 16);
    CapturedCalls(*rig.fixture.store).storeCaptured({call}, {}, QStringLiteral("pc1"));
    QCOMPARE(callsIn(QStringLiteral("/")), QStringLiteral("4"));
    QVERIFY(
        rig.get(QStringLiteral("/api/chamadas") + december).body.startsWith("{\"chamadas\":4,"));

    // The first call stored, one of 2001 and so of Carla's, which takes her count from 4 back to
    // 3.
    CallList(*rig.fixture.store).deleteCall(CallList(*rig.fixture.store).callsAfter(0, 1)[0].cod);
    QCOMPARE(callsIn(QStringLiteral("/")), QStringLiteral("3"));
}

void TestWebPortal::callsOrLegs_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // in the JSON

    QTest::newRow("calls, unless asked") << "" << 200 << "{\"chamadas\":2,";
    QTest::newRow("calls") << "&ver=chamadas" << 200 << "{\"chamadas\":2,";
    QTest::newRow("legs") << "&ver=pernas" << 200 << "{\"chamadas\":3,";
    // The quotes are escaped twice, once for C++ and once because the message is searched as it
    // stands inside the JSON.
    QTest::newRow("neither") << "&ver=tudo" << 400
                             << "Visão inválida em ver: \\\"tudo\\\" (use chamadas ou pernas).";
}

// A call transferred from 2001 to 2002 is one call of two legs, whichever page asks.
void TestWebPortal::callsOrLegs()
{
    QFETCH(QString, asked);
    QFETCH(int, status);
    QFETCH(QString, said);
    PortalRig rig;
    // Written straight into the table: Cod 1 is a call of 2001 and Cod 3 the call of 2002, and one
    // key makes them legs of the same call. Cod 2 stays alone, hence two calls and three legs.
    QVERIFY(QSqlQuery(rig.fixture.store->database())
                .exec(QStringLiteral("UPDATE Tbl_Simples SET Chave_Chamada = 'T', Perna = Cod "
                                     "WHERE Cod IN (1, 3)")));
    rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    const QString december = QStringLiteral("?inicio=2026-12-01&fim=2026-12-31");
    const auto api = rig.get(QStringLiteral("/api/chamadas") + december + asked);
    QCOMPARE(api.status, status);
    QVERIFY2(QString::fromUtf8(api.body).contains(said), api.body.constData());
    // Both views add up to the same 180 seconds, as joining legs must not lose their time. The row
    // refused has no total, and the second condition lets it through.
    QVERIFY(api.body.contains("\"segundos\":180") || status != 200);
    const auto page = rig.get(QStringLiteral("/chamadas") + december + asked);
    QCOMPARE(page.status, status);
    if (status != 200)
        return;
    // Takes the number and the word after it, such as "3 pernas", so that the unit is checked with
    // the count.
    const QString totals = QRegularExpression(QStringLiteral("id=\"totais\">(\\d+ \\w+) "))
                               .match(QString::fromUtf8(page.body))
                               .captured(1);
    const bool legs = asked.contains(u"pernas");
    QCOMPARE(totals, legs ? QStringLiteral("3 pernas") : QStringLiteral("2 chamadas"));
    QVERIFY(page.body.contains(legs ? "value=\"pernas\" selected" : "value=\"chamadas\" selected"));
}

void TestWebPortal::otherNamesAreMisdirected_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("host"); // the port is added
    QTest::addColumn<bool>("answered");
    QTest::newRow("its address") << QStringList() << "127.0.0.1" << true;
    QTest::newRow("localhost, any case") << QStringList() << "LocalHost" << true;
    QTest::newRow("a site pointed at it") << QStringList() << "evil.example" << false;
    // The letter case differs between the setting and the request, and must not matter.
    QTest::newRow("a name set") << QStringList{"Ligacoes.Empresa.com.br"}
                                << "ligacoes.empresa.com.br" << true;
    // Setting names replaces the default ones: the address that answers in the first row is then
    // refused.
    QTest::newRow("only the names set")
        << QStringList{"ligacoes.empresa.com.br"} << "127.0.0.1" << false;
}

// A page of another site whose name now points at this machine logs in with the Host and Origin
// its browser sends: nothing but a 421 is answered to it.
void TestWebPortal::otherNamesAreMisdirected()
{
    QFETCH(QStringList, hosts);
    QFETCH(QString, host);
    QFETCH(bool, answered);
    PortalRig rig(0, hosts);
    const QByteArray named = QStringLiteral("%1:%2").arg(host).arg(rig.server->port()).toUtf8();
    QNetworkRequest entry(rig.url(QStringLiteral("/entrar")));
    entry.setRawHeader("Host", named);
    const auto form = rig.send(rig.browser.get(entry));
    QCOMPARE(form.status, answered ? 200 : 421);
    QUrlQuery fields;
    // Empty when the form was refused, which does not matter there: the name is checked before the
    // form, or the answer would be 403 and not 421.
    fields.addQueryItem(QStringLiteral("csrf"), PortalRig::csrfOf(form.body));
    fields.addQueryItem(QStringLiteral("login"), QStringLiteral("carla"));
    fields.addQueryItem(QStringLiteral("senha"), QStringLiteral("senha da carla"));
    QNetworkRequest login(rig.url(QStringLiteral("/entrar")));
    login.setRawHeader("Host", named);
    // The origin agrees with the Host, so a check comparing only these two would accept the
    // foreign site.
    login.setRawHeader("Origin", "http://" + named);
    login.setHeader(QNetworkRequest::ContentTypeHeader,
                    QStringLiteral("application/x-www-form-urlencoded"));
    const auto in = rig.send(rig.browser.post(login, fields.toString(QUrl::FullyEncoded).toUtf8()));
    QCOMPARE(in.status, answered ? 303 : 421);
    if (!answered)
        QCOMPARE(in.body, "Este portal não atende por este nome.\n");
}

void TestWebPortal::hiddenDigitsCannotBeGuessed_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<int>("calls");
    // Every call dialled 0800123, shown to a manager as 0800***.
    QTest::newRow("shown digits") << "0800" << 3;
    // Matching it would confirm the first digit behind the mask, and nine more guesses would do
    // for the next.
    QTest::newRow("a hidden digit guessed") << "08001" << 0;
    QTest::newRow("only hidden digits") << "123" << 0;
    // The 0 is the last digit shown and the 1 the first one hidden: 0800123 does contain 01, but
    // only across the mask.
    QTest::newRow("short, across the mask") << "01" << 0;
}

// Filtering one guess at a time must not tell the digits the mask hides.
void TestWebPortal::hiddenDigitsCannotBeGuessed()
{
    QFETCH(QString, numero);
    QFETCH(int, calls);
    PortalRig rig(3);
    rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    const QString asked = QStringLiteral("?inicio=2026-12-01&fim=2026-12-31&numero=") + numero;
    const auto api = rig.get(QStringLiteral("/api/chamadas") + asked);
    QVERIFY2(api.body.startsWith(QStringLiteral("{\"chamadas\":%1,").arg(calls).toUtf8()),
             api.body.constData());
    QVERIFY(!api.body.contains("0800123"));
    // The header line and one line per call, so the export filters just as the API does.
    QCOMPARE(rig.get(QStringLiteral("/exportar/chamadas.csv") + asked).body.count('\n'), 1 + calls);
    QCOMPARE(rig.get(QStringLiteral("/chamadas") + asked).body.contains("0800***"), calls > 0);
}

// The missed calls' page and JSON give a department's manager their own, with the mask.
void TestWebPortal::missedCallsWithinTheScope()
{
    PortalRig rig(4);
    std::vector<CaptureOutcome> calls;
    // 2001 misses a call at 9:00 and 2002 rings the number back at 9:10; the one 2002 misses at
    // 9:40 is never returned. 3001 misses and returns one too, which must not reach Carla. The
    // calls back are dialled with a leading 0 that the callers' numbers lack, and still have to
    // match.
    for (const auto &[ramal, time, direcao, numero] :
         {std::tuple{"2001", QTime(9, 0), Direction::kIncoming, "1133334444"},
          std::tuple{"2002", QTime(9, 10), Direction::kOutgoing, "01133334444"},
          std::tuple{"2002", QTime(9, 40), Direction::kIncoming, "1166667777"},
          std::tuple{"3001", QTime(9, 30), Direction::kIncoming, "1144445555"},
          std::tuple{"3001", QTime(9, 35), Direction::kOutgoing, "01144445555"}}) {
        CallRow call = sampleCall(QString::fromLatin1(ramal), time);
        call.codUsuario.clear();
        call.dataFinal = QDate(2026, 12, 15);
        call.direcao = direcao.toString();
        // Each incoming call here is a missed one, and each outgoing one was answered, as a return
        // must be.
        call.atendida = direcao == Direction::kOutgoing;
        call.numeroDisc = QString::fromLatin1(numero);
        calls.push_back(call);
    }
    CapturedCalls(*rig.fixture.store).storeCaptured(calls, {}, QStringLiteral("pc1"));
    rig.logIn(QStringLiteral("carla"), QStringLiteral("senha da carla"));
    const QString december = QStringLiteral("?inicio=2026-12-01&fim=2026-12-31");

    const auto api = rig.get(QStringLiteral("/api/chamadas-perdidas") + december);
    QCOMPARE(api.status, 200);
    const QJsonObject answer = QJsonDocument::fromJson(api.body).object();
    // The calls the rig seeds are not among the missed, so only the two incoming calls of her
    // department count.
    QCOMPARE(answer.value("perdidas").toInt(), 2);
    QCOMPARE(answer.value("retornadas").toInt(), 1);
    QCOMPARE(answer.value("nao_retornadas").toInt(), 1);
    // The calls are set ten minutes apart and the wait expected is 540 seconds, which the page
    // below shows as 0:09:00.
    QCOMPARE(answer.value("segundos_ate_retorno").toInt(), 9 * 60);
    QCOMPARE(answer.value("setores").toArray().size(), 1);
    QCOMPARE(answer.value("setores").toArray().at(0).toObject().value("setor").toString(),
             QStringLiteral("Vendas"));
    QStringList ramais;
    for (const QJsonValue &each : answer.value("ramais").toArray())
        ramais << each.toObject().value("ramal").toString();
    QCOMPARE(ramais, (QStringList{"2001", "2002"}));
    // One search for 4444 covers two rules: it ends the number 2001 missed, which the mask of four
    // must hide, and it is inside the number 3001 missed, which must not be there at all.
    QVERIFY2(!api.body.contains("3001") && !api.body.contains("4444"), api.body.constData());

    const auto page = rig.get(QStringLiteral("/chamadas-perdidas") + december);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("href=\"/chamadas-perdidas\" aria-current=\"page\""));
    QVERIFY(page.body.contains("<td>0:09:00</td>"));
    QVERIFY(!page.body.contains("Finanças") && !page.body.contains("3001"));
    // The calls page takes the same choice, and the numbers stay masked.
    const auto returned = rig.get(QStringLiteral("/api/chamadas") + december +
                                  QStringLiteral("&perdidas=retornadas"));
    QVERIFY2(returned.body.startsWith("{\"chamadas\":1,"), returned.body.constData());
    // Part of 1133334444 that reaches into its last four digits, so finding it would mean the mask
    // was left out.
    QVERIFY(!returned.body.contains("3333444"));
    // An unknown choice is refused, naming the parameter, instead of being taken as no filter.
    const auto bad = rig.get(QStringLiteral("/api/chamadas-perdidas") + december +
                             QStringLiteral("&perdidas=talvez"));
    QCOMPARE(bad.status, 400);
    QVERIFY2(bad.body.contains("perdidas"), bad.body.constData());
}

// An export of more calls than a request should carry is answered at once with where it will be;
// its file is listed and fetched by its owner only, whole, and a mail says it is ready.
void TestWebPortal::largeExportIsMadeInTheBackground()
{
    PortalRig rig;
    // Two administrators, equal in rights, so that at the end only the ownership of the file tells
    // them apart.
    for (const char *login : {"ana", "davi"}) {
        PortalUser user;
        user.login = QString::fromLatin1(login);
        user.papel = PortalUser::Role::Administrador;
        user.email = user.login + QStringLiteral("@example.com");
        PortalUsers(*rig.fixture.store).add(user, "senha de " + QByteArray(login));
    }
    rig.settings.dataDirectory = rig.fixture.folder.filePath(QStringLiteral("dados"));
    rig.settings.mail.host = QStringLiteral("127.0.0.1");
    rig.settings.mail.from = QStringLiteral("pabx@example.com");
    // The portal was built before these settings were made, so another takes its place; the server
    // goes on and passes it the requests from here on.
    rig.portal = std::make_unique<Portal>(rig.settings, false);
    // Lowered so that the seeded calls are enough: the two calls of 2001 stay below it and the
    // four an administrator sees go past it.
    rig.portal->setBackgroundExportFrom(3);
    rig.logIn(QStringLiteral("ana"), QStringLiteral("senha de ana"));
    const QString december = QStringLiteral("?inicio=2026-12-01&fim=2026-12-31");

    // Three calls are answered within the request; four are not.
    const auto small = rig.get(QStringLiteral("/exportar/chamadas.csv") + december +
                               QStringLiteral("&ramal=2001"));
    QCOMPARE(small.status, 200);
    const auto started = rig.get(QStringLiteral("/exportar/chamadas.csv") + december);
    QCOMPARE(started.status, 202);
    QVERIFY(started.body.contains("href=\"/exportacoes\""));

    const QRegularExpression link(QStringLiteral("href=\"(/exportacoes\\?id=[0-9a-f]{32})\""));
    QString download;
    // The condition is run again until it holds, and asks for the page anew each time, so download
    // is left with the address from the last look.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(download = link.match(QString::fromUtf8(rig.get(QStringLiteral("/exportacoes")).body))
                         .captured(1))
             .isEmpty(),
        60'000);
    const auto fetched = rig.get(download);
    QCOMPARE(fetched.status, 200);
    // The file comes compressed, and the gzip program opens it independently of the portal's own
    // code; it has to be on the machine for this test to pass.
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    gzip.write(fetched.body);
    gzip.closeWriteChannel();
    QVERIFY(gzip.waitForFinished(60'000));
    QCOMPARE(gzip.exitCode(), 0);
    // The header and the four calls: the export holds the whole month and not only the first page.
    QCOMPARE(gzip.readAllStandardOutput().count('\n'), 1 + 4);
    const QList<AuditTrail::Row> audited = AuditTrail(*rig.fixture.store).latest(5);
    // Fetching the file is audited as well, with its own address. The last five rows are searched
    // because the row need not be the newest.
    QVERIFY(std::any_of(audited.cbegin(), audited.cend(), [&](const AuditTrail::Row &row) {
        return row.entry.login == u"ana" && row.entry.acao == u"exportacao" &&
               row.entry.detalhes.startsWith(QStringLiteral("/exportacoes"));
    }));

    // The mail is queued once the file is offered, by the job's own thread.
    QTRY_VERIFY_WITH_TIMEOUT(!MailQueue(*rig.fixture.store).newest(1).isEmpty(), 60'000);
    // A second ahead, so that a letter queued this very moment is already due.
    const std::optional<MailQueue::Letter> mail =
        MailQueue(*rig.fixture.store).takeDue(QDateTime::currentDateTime().addSecs(1));
    QVERIFY(mail);
    QCOMPARE(mail->to, QStringList{QStringLiteral("ana@example.com")});
    // The body starts after the first blank line and is Base64 broken into lines, which are joined
    // before decoding.
    const QByteArray text = QByteArray::fromBase64(
        mail->message.mid(mail->message.indexOf("\r\n\r\n")).replace("\r\n", ""));
    QVERIFY(text.contains(download.toUtf8()));

    // The workbook too, once the CSV's job has ended.
    QCOMPARE(rig.get(QStringLiteral("/exportar/chamadas.xlsx") + december).status, 202);
    // The CSV is still on the list, so the link's text is part of the pattern, or its address
    // would be taken for the workbook's.
    const QRegularExpression workbookLink(
        QStringLiteral("href=\"(/exportacoes\\?id=[0-9a-f]{32})\">Baixar .xlsx"));
    QString workbook;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(workbook =
              workbookLink.match(QString::fromUtf8(rig.get(QStringLiteral("/exportacoes")).body))
                  .captured(1))
             .isEmpty(),
        60'000);
    // An .xlsx workbook is a ZIP archive, and those begin with PK.
    QVERIFY(rig.get(workbook).body.startsWith("PK"));

    // Another login, even an administrator, neither sees it nor fetches it.
    rig.browser.setCookieJar(new QNetworkCookieJar(&rig.browser));
    rig.logIn(QStringLiteral("davi"), QStringLiteral("senha de davi"));
    // The address is right and still answers 404, as if there were no such file, which tells
    // another login nothing about it.
    QCOMPARE(rig.get(download).status, 404);
    QVERIFY(!rig.get(QStringLiteral("/exportacoes")).body.contains("?id="));
}

// Provides the application object and runs the slots. The .moc file after it is needed because the
// class with Q_OBJECT is declared in a .cpp.
QTEST_MAIN(TestWebPortal)
#include "tst_webportal.moc"
