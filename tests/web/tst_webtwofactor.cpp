#include "common/totp.h"
#include "httpserver.h"
#include "pendinglogins.h"
#include "portal.h"
#include "store/audittrail.h"
#include "store/portaltotp.h"
#include "storefixture.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

// Two-factor login over HTTP: enrolment with a QR code confirmed by a first code, then the code
// after the password, each code taken once, recovery codes, the throttle, and the roles that
// [Web] requireTotp sends to enrol before any page.
class TestWebTwoFactor : public QObject
{
    Q_OBJECT
private slots:
    void enrolThenLogInWithACode();
    void recoveryCodesLetInOnce();
    void guessingCodesIsSlowedDown();
    void halfwayLoginOpensNoPage();
    void halfwayLoginsEnd();
    void requiredRolesEnrolFirst_data();
    void requiredRolesEnrolFirst();
};

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray location;
};

struct TwoFactorRig
{
    TemporaryStore fixture;
    std::unique_ptr<Portal> portal;
    std::unique_ptr<HttpServer> server;
    QNetworkAccessManager browser;

    explicit TwoFactorRig(WebSettings::RequireTotp rule = WebSettings::RequireTotp::Nobody)
    {
        fixture.store->open();
        const std::pair<const char *, PortalUser::Role> people[] = {
            {"ana", PortalUser::Role::Administrador},
            {"carla", PortalUser::Role::Gestor},
            {"joao", PortalUser::Role::Usuario}};
        for (const auto &[login, role] : people) {
            PortalUser user;
            user.login = QString::fromLatin1(login);
            user.papel = role;
            user.setores = {QStringLiteral("Vendas")};
            user.ramais = {QStringLiteral("2001")};
            PortalUsers(*fixture.store).add(user, "senha de " + QByteArray(login));
        }
        AppSettings settings;
        settings.store = fixture.config;
        settings.web.requireTotp = rule;
        portal = std::make_unique<Portal>(settings, false);
        server = std::make_unique<HttpServer>(
            [this](const HttpRequest &request) { return portal->handle(request); }, HttpLimits{});
        server->start(QHostAddress::LocalHost, 0);
        newBrowser();
        browser.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    void newBrowser() { browser.setCookieJar(new QNetworkCookieJar(&browser)); }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(path));
    }
    Answer send(QNetworkReply *reply)
    {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      reply->readAll(), reply->rawHeader("Location")};
        reply->deleteLater();
        return answer;
    }
    Answer get(const QString &path) { return send(browser.get(QNetworkRequest(url(path)))); }
    Answer post(const QString &path, const QList<std::pair<QString, QString>> &fields)
    {
        QUrlQuery form;
        for (const auto &[name, value] : fields)
            form.addQueryItem(name, value);
        QNetworkRequest request(url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        request.setRawHeader("Origin", url({}).toString(QUrl::RemovePath).toUtf8());
        return send(browser.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
    }
    static QString csrfOf(const QByteArray &page)
    {
        return QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""))
            .match(QString::fromUtf8(page))
            .captured(1);
    }
    // Sends the form of the page at `path` with the code.
    Answer postCode(const QString &path, const QString &code, const QByteArray &page = {})
    {
        const QString csrf = csrfOf(page.isEmpty() ? get(path).body : page);
        return post(path, {{QStringLiteral("csrf"), csrf}, {QStringLiteral("codigo"), code}});
    }
    Answer logIn(const QString &login)
    {
        newBrowser();
        const QString csrf = csrfOf(get(QStringLiteral("/entrar")).body);
        return post(QStringLiteral("/entrar"), {{QStringLiteral("csrf"), csrf},
                                                {QStringLiteral("login"), login},
                                                {QStringLiteral("senha"), "senha de " + login}});
    }
    QStringList audit(const QString &login)
    {
        CallStore store(fixture.config, uniqueName("auditoria"));
        QStringList actions;
        const QList<AuditTrail::Row> rows = AuditTrail(store).latest(200);
        for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
            if (row->entry.login == login && row->entry.acao != u"pagina")
                actions << row->entry.acao + u' ' + row->entry.detalhes;
        }
        return actions;
    }
};

// The key of the otpauth:// link the enrolment page shows, as a phone reads it from the QR code.
QByteArray secretShownIn(const QByteArray &page)
{
    const QString base32 =
        QRegularExpression(QStringLiteral("href=\"otpauth://totp/[^\"]*[?&]secret=([A-Z2-7]+)"))
            .match(QString::fromUtf8(page))
            .captured(1);
    // Decoded by hand: the test reads the page as an app would, not through the portal's code.
    QByteArray secret;
    quint32 bits = 0;
    int count = 0;
    for (const QChar letter : base32) {
        bits = (bits << 5) |
               quint32(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567").indexOf(letter));
        count += 5;
        if (count >= 8) {
            secret.append(char((bits >> (count - 8)) & 0xff));
            count -= 8;
        }
    }
    return secret;
}

// The app's code now, or some steps away.
QString codeNow(const QByteArray &secret, int stepsAway = 0)
{
    return Totp::codeAt(secret, Totp::stepAt(QDateTime::currentSecsSinceEpoch()) + stepsAway);
}

// Carla enrols at /segundo-fator from a session; the app's key, and the recovery codes shown.
std::pair<QByteArray, QStringList> enrolCarla(TwoFactorRig &rig)
{
    rig.logIn(QStringLiteral("carla"));
    const Answer offer = rig.get(QStringLiteral("/segundo-fator"));
    const QByteArray secret = secretShownIn(offer.body);
    const Answer shown =
        rig.postCode(QStringLiteral("/segundo-fator"), codeNow(secret), offer.body);
    QStringList codes;
    QRegularExpressionMatchIterator found =
        QRegularExpression(QStringLiteral("<li>([A-Z0-9-]{19})</li>"))
            .globalMatch(QString::fromUtf8(shown.body));
    while (found.hasNext())
        codes << found.next().captured(1);
    return {secret, codes};
}

} // namespace

void TestWebTwoFactor::enrolThenLogInWithACode()
{
    TwoFactorRig rig;
    QCOMPARE(rig.logIn(QStringLiteral("carla")).location, "/");
    const Answer offer = rig.get(QStringLiteral("/segundo-fator"));
    QCOMPARE(offer.status, 200);
    QVERIFY(offer.body.contains("<svg") && offer.body.contains("id=\"totp-segredo\""));
    const QByteArray secret = secretShownIn(offer.body);
    QCOMPARE(secret.size(), Totp::kSecretBytes);
    // A first code of another key keeps nothing; the page offers the same key again.
    const Answer wrong =
        rig.postCode(QStringLiteral("/segundo-fator"), codeNow(QByteArray(20, 'x')), offer.body);
    QCOMPARE(wrong.status, 422);
    QCOMPARE(secretShownIn(wrong.body), secret);
    const QString first = codeNow(secret);
    const Answer done = rig.postCode(QStringLiteral("/segundo-fator"), first, wrong.body);
    QCOMPARE(done.status, 200);
    QCOMPARE(done.body.count("<li>"), PortalTotp::kRecoveryCodes);
    // Shown once: the page now says it is on, and shows neither key nor codes.
    const Answer after = rig.get(QStringLiteral("/segundo-fator"));
    QVERIFY(after.body.contains("id=\"totp-estado\""));
    QVERIFY(!after.body.contains("otpauth:") && !after.body.contains("<li>"));

    // From now on the password leads to the code, and the code to the panel. The code that
    // confirmed the key is spent: the app's next one is taken.
    const Answer password = rig.logIn(QStringLiteral("carla"));
    QCOMPARE(password.location, "/entrar/codigo");
    const Answer form = rig.get(QStringLiteral("/entrar/codigo"));
    QVERIFY(form.body.contains("autocomplete=\"one-time-code\""));
    const Answer replayed = rig.postCode(QStringLiteral("/entrar/codigo"), first, form.body);
    QCOMPARE(replayed.status, 401);
    QVERIFY(replayed.body.contains("já foi usado"));
    const QString next = codeNow(secret, 1);
    const Answer in = rig.postCode(QStringLiteral("/entrar/codigo"),
                                   next.left(3) + u' ' + next.mid(3), replayed.body);
    QCOMPARE(in.status, 303);
    QCOMPARE(in.location, "/");
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 200);

    // Seen over a shoulder and sent from another browser, the same code is worth nothing.
    rig.logIn(QStringLiteral("carla"));
    QCOMPARE(rig.postCode(QStringLiteral("/entrar/codigo"), next).status, 401);
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 303);

    const QStringList audit = rig.audit(QStringLiteral("carla"));
    QCOMPARE(audit.count(QStringLiteral("segundo fator recusado motivo=codigo errado na ativacao")),
             1);
    QCOMPARE(audit.count(QStringLiteral("segundo fator ativado codigos de recuperacao=10")), 1);
    QCOMPARE(audit.count(QStringLiteral("segundo fator recusado motivo=codigo ja usado")), 2);
    QCOMPARE(
        audit.filter(QRegularExpression(QStringLiteral("^entrada .*; segundo fator=totp$"))).size(),
        1);
}

void TestWebTwoFactor::recoveryCodesLetInOnce()
{
    TwoFactorRig rig;
    const auto [secret, codes] = enrolCarla(rig);
    QCOMPARE(codes.size(), PortalTotp::kRecoveryCodes);
    rig.logIn(QStringLiteral("carla"));
    const Answer in = rig.postCode(QStringLiteral("/entrar/codigo"), codes[2].toLower());
    QCOMPARE(in.status, 200);
    QVERIFY2(in.body.contains("Restam 9"), in.body.constData());
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 200);
    QVERIFY(rig.get(QStringLiteral("/segundo-fator")).body.contains("Restam 9 códigos"));

    rig.logIn(QStringLiteral("carla"));
    QCOMPARE(rig.postCode(QStringLiteral("/entrar/codigo"), codes[2]).status, 401);
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 303);
    const QStringList audit = rig.audit(QStringLiteral("carla"));
    QVERIFY(audit.contains(QStringLiteral("codigo de recuperacao usado restam=9")));
    QCOMPARE(audit
                 .filter(QRegularExpression(
                     QStringLiteral("^entrada .*; segundo fator=codigo de recuperacao$")))
                 .size(),
             1);
    QVERIFY(audit.contains(
        QStringLiteral("segundo fator recusado motivo=codigo de recuperacao errado")));
}

// Someone who has the password guesses codes: they wait as a password guesser does, and so do
// further passwords for the login.
void TestWebTwoFactor::guessingCodesIsSlowedDown()
{
    TwoFactorRig rig;
    const QByteArray secret = enrolCarla(rig).first;
    rig.logIn(QStringLiteral("carla"));
    QString wrong = codeNow(secret, 5);
    for (int attempt = 0; attempt < Portal::kMaxFailures; ++attempt)
        QCOMPARE(rig.postCode(QStringLiteral("/entrar/codigo"), wrong).status, 401);
    QCOMPARE(rig.postCode(QStringLiteral("/entrar/codigo"), codeNow(secret, 1)).status, 429);
    QCOMPARE(rig.get(QStringLiteral("/chamadas")).status, 303);
    QCOMPARE(rig.logIn(QStringLiteral("carla")).status, 429);
    const QStringList audit = rig.audit(QStringLiteral("carla"));
    QCOMPARE(audit.count(QStringLiteral("segundo fator recusado motivo=codigo errado")),
             Portal::kMaxFailures);
    QVERIFY(audit.contains(QStringLiteral("segundo fator adiado 5 falhas em 15 minutos")));
}

// The password alone opens no page: the halfway login's cookie is no session, one made up leads
// back to the password, and its form needs its own token.
void TestWebTwoFactor::halfwayLoginOpensNoPage()
{
    TwoFactorRig rig;
    const QByteArray secret = enrolCarla(rig).first;
    rig.logIn(QStringLiteral("carla"));
    for (const QString &page :
         {QStringLiteral("/"), QStringLiteral("/chamadas"), QStringLiteral("/segundo-fator")})
        QCOMPARE(rig.get(page).location, "/entrar");
    QCOMPARE(rig.get(QStringLiteral("/api/chamadas")).status, 401);
    QCOMPARE(rig.get(QStringLiteral("/entrar/ativar")).location, "/entrar/codigo");
    QCOMPARE(rig.post(QStringLiteral("/entrar/codigo"),
                      {{QStringLiteral("csrf"), QStringLiteral("adivinhado")},
                       {QStringLiteral("codigo"), codeNow(secret, 1)}})
                 .status,
             403);

    rig.newBrowser();
    QNetworkCookie planted("bilhetador_segundo_fator", QByteArray(43, 'A'));
    planted.setPath(QStringLiteral("/entrar"));
    rig.browser.cookieJar()->setCookiesFromUrl({planted}, rig.url({}));
    QCOMPARE(rig.get(QStringLiteral("/entrar/codigo")).location, "/entrar");
    QCOMPARE(
        rig.post(QStringLiteral("/entrar/codigo"), {{QStringLiteral("csrf"), QString()},
                                                    {QStringLiteral("codigo"), codeNow(secret, 1)}})
            .location,
        "/entrar");
}

// A password typed and left at the code's page, and a key offered and never confirmed, are
// worth nothing PendingLogins::kMinutes later.
void TestWebTwoFactor::halfwayLoginsEnd()
{
    QDateTime now(QDate(2026, 12, 15), QTime(8, 0));
    PendingLogins pending([&] { return now; });
    PortalUser carla;
    carla.login = QStringLiteral("carla");
    const QByteArray token = pending.open(carla, false);
    pending.offer(token, "chave");
    pending.offer("sessao:x", "outra chave");
    now = now.addSecs(PendingLogins::kMinutes * 60);
    QCOMPARE(pending.find(token)->user.login, QStringLiteral("carla"));
    QCOMPARE(pending.offered("sessao:x"), QByteArray("outra chave"));
    now = now.addSecs(1);
    QVERIFY(!pending.find(token));
    QVERIFY(!pending.offered(token));
    QVERIFY(!pending.offered("sessao:x"));

    // Ended at once when the second step is done.
    const QByteArray done = pending.open(carla, true);
    pending.offer(done, "chave");
    pending.close(done);
    QVERIFY(!pending.find(done));
    QVERIFY(!pending.offered(done));
}

void TestWebTwoFactor::requiredRolesEnrolFirst_data()
{
    using Require = WebSettings::RequireTotp;
    QTest::addColumn<Require>("rule");
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("mustEnrol");
    QTest::newRow("nobody, an administrator") << Require::Nobody << "ana" << false;
    QTest::newRow("administrador, an administrator") << Require::Administrador << "ana" << true;
    QTest::newRow("administrador, a manager") << Require::Administrador << "carla" << false;
    QTest::newRow("gestor, an administrator") << Require::Gestor << "ana" << true;
    QTest::newRow("gestor, a manager") << Require::Gestor << "carla" << true;
    QTest::newRow("gestor, a user") << Require::Gestor << "joao" << false;
    QTest::newRow("todos, a user") << Require::Todos << "joao" << true;
}

// Right after the password, a person the rule holds who has no second factor enrols, and sees no
// page before it; then they are in, with their recovery codes shown once.
void TestWebTwoFactor::requiredRolesEnrolFirst()
{
    QFETCH(WebSettings::RequireTotp, rule);
    QFETCH(QString, login);
    QFETCH(bool, mustEnrol);
    TwoFactorRig rig(rule);
    const Answer password = rig.logIn(login);
    QCOMPARE(password.location, mustEnrol ? "/entrar/ativar" : "/");
    if (!mustEnrol)
        return;
    QCOMPARE(rig.get(QStringLiteral("/")).location, "/entrar");
    QCOMPARE(rig.get(QStringLiteral("/entrar/codigo")).location, "/entrar/ativar");
    // Asked again, the page shows a new key: the one shown before is worth nothing.
    const QByteArray first = secretShownIn(rig.get(QStringLiteral("/entrar/ativar")).body);
    const Answer offer = rig.get(QStringLiteral("/entrar/ativar"));
    const QByteArray secret = secretShownIn(offer.body);
    QVERIFY(secret != first);
    QCOMPARE(rig.postCode(QStringLiteral("/entrar/ativar"), codeNow(first), offer.body).status,
             422);
    const Answer enrolled =
        rig.postCode(QStringLiteral("/entrar/ativar"), codeNow(secret), offer.body);
    QCOMPARE(enrolled.status, 200);
    QCOMPARE(enrolled.body.count("<li>"), PortalTotp::kRecoveryCodes);
    QCOMPARE(rig.get(QStringLiteral("/")).status, 200);
    QVERIFY(rig.audit(login).last().endsWith(QStringLiteral("segundo fator=totp ativado agora")));

    // Enrolled, the next login asks for the code.
    QCOMPARE(rig.logIn(login).location, "/entrar/codigo");
}

QTEST_MAIN(TestWebTwoFactor)
#include "tst_webtwofactor.moc"
