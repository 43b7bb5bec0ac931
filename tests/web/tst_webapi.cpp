#include "httpserver.h"
#include "portal.h"
#include "samplecall.h"
#include "store/apitokens.h"
#include "store/audittrail.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "store/stationbeats.h"
#include "storefixture.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTest>
#include <QUrlQuery>

// The portal's API as a program meets it: a token stands for its login on every /api/ route and
// sees what the login sees, within its requests per minute; a token that is bad, in the URL,
// expired or removed is refused and audited; the OpenAPI description says what the answers hold.
class TestWebApi : public QObject
{
    Q_OBJECT
private slots:
    void managerTokenSeesOnlyTheirDepartment();
    void tokenSeesNumbersMasked();
    void refusedCredentials_data();
    void refusedCredentials();
    void requestsPerMinuteAreLimited();
    void badTokensFromOneAddressAreSlowedDown();
    void tokensOpenOnlyTheApi();
    void openApiDescribesTheAnswers();
    void stationsForAdministratorsOnly();
    void largeCsvIsAJob();
};

namespace {

const QString kDecember = QStringLiteral("inicio=2026-12-01&fim=2026-12-31");

struct ApiRig
{
    TemporaryStore fixture;
    AppSettings settings;
    std::unique_ptr<Portal> portal;
    std::unique_ptr<HttpServer> server;
    QNetworkAccessManager client;
    QByteArray token; // carla's

    explicit ApiRig(int requestsPerMinute = 1000, int maskDigits = 0)
    {
        fixture.store->open();
        std::vector<CaptureOutcome> calls;
        for (const char *ramal : {"2001", "2001", "2002", "3001"})
            calls.push_back(sampleCall(QString::fromLatin1(ramal)));
        // And a call to 2002 nobody answered, for the routes about those.
        CallRow missed = sampleCall(QStringLiteral("2002"), QTime(11, 0));
        missed.direcao = QStringLiteral("E");
        missed.atendida = false;
        missed.codUsuario.clear();
        calls.push_back(missed);
        CapturedCalls(*fixture.store).storeCaptured(calls, {}, QStringLiteral("pc1"));
        // Finanças's call costs the most: a scope left out would show first.
        QSqlQuery(fixture.store->database())
            .exec(QStringLiteral("UPDATE Tbl_Simples SET Classe = 'LOCAL', Custo = CASE Ramal "
                                 "WHEN '3001' THEN 990000 ELSE 1500 END WHERE Direcao IS NULL"));
        Directory extensions(*fixture.store, Directory::Kind::Extensions);
        extensions.add(
            {QStringLiteral("2001"), QStringLiteral("Balcão"), QStringLiteral("Vendas")});
        extensions.add({QStringLiteral("2002"), QStringLiteral("Sala"), QStringLiteral("Vendas")});
        extensions.add(
            {QStringLiteral("3001"), QStringLiteral("Caixa"), QStringLiteral("Finanças")});
        Directory users(*fixture.store, Directory::Kind::Users);
        users.add({QStringLiteral("0042"), QStringLiteral("Ana"), QString()});
        PortalUser carla;
        carla.login = QStringLiteral("carla");
        carla.papel = PortalUser::Role::Gestor;
        carla.setores = {QStringLiteral("Vendas")};
        PortalUsers(*fixture.store).add(carla, "senha da carla");
        token = addToken(QStringLiteral("carla"), QStringLiteral("planilhas"));
        settings.store = fixture.config;
        settings.store.maskDigits = maskDigits;
        settings.web.apiRequestsPerMinute = requestsPerMinute;
        portal = std::make_unique<Portal>(settings, false);
        server = std::make_unique<HttpServer>(
            [this](const HttpRequest &request) { return portal->handle(request); }, HttpLimits{});
        server->start(QHostAddress::LocalHost, 0);
        client.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    QByteArray addToken(const QString &login, const QString &nome, QDate expira = {})
    {
        return ApiTokens(*fixture.store).addAudited(login, nome, expira, QStringLiteral("teste"));
    }

    struct Answer
    {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        QNetworkReply *reply = nullptr; // its headers, until the next request
        QByteArray header(const QByteArray &name) const { return reply->rawHeader(name); }
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };

    Answer get(const QString &path, const QByteArray &authorization = {},
               const QByteArray &accept = {})
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(path)));
        if (!authorization.isNull())
            request.setRawHeader("Authorization", authorization);
        if (!accept.isEmpty())
            request.setRawHeader("Accept", accept);
        QNetworkReply *reply = client.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                reply};
    }
    Answer api(const QString &path, const QByteArray &accept = {})
    {
        return get(path, "Bearer " + token, accept);
    }

    // What the audit holds of an action, its details one a line.
    QStringList audited(const QString &action)
    {
        CallStore store(fixture.config, uniqueName("audit"));
        store.open();
        QStringList rows;
        for (const AuditTrail::Row &row : AuditTrail(store).latest(1000)) {
            if (row.entry.acao == action)
                rows.prepend(row.entry.login + u' ' + row.entry.detalhes);
        }
        return rows;
    }
};

} // namespace

// Through every route, as JSON and as CSV, whatever the query asks: Finanças's call is not
// carla's to see. Once the token is removed, nothing is.
void TestWebApi::managerTokenSeesOnlyTheirDepartment()
{
    ApiRig rig;
    for (const QString &asked : {QString(), QStringLiteral("&setor=Finan%C3%A7as"),
                                 QStringLiteral("&ramal=3001"), QStringLiteral("&ordem=-Custo")}) {
        const auto calls = rig.api(QStringLiteral("/api/chamadas?") + kDecember + asked);
        QCOMPARE(calls.status, 200);
        QVERIFY2(!calls.body.contains("3001"), calls.body.constData());
        const auto csv = rig.api(QStringLiteral("/api/chamadas?") + kDecember + asked, "text/csv");
        QCOMPARE(csv.contentType, QByteArray("text/csv; charset=utf-8"));
        QVERIFY2(!csv.body.contains(";3001;"), csv.body.constData());
        for (const char *por : {"setor", "ramal", "usuario"}) {
            const QString path =
                QStringLiteral("/api/custos?por=%1&").arg(QLatin1String(por)) + kDecember + asked;
            const auto costs = rig.api(path);
            QCOMPARE(costs.status, 200);
            QVERIFY2(!costs.body.contains("3001") && !costs.body.contains("Finan") &&
                         !costs.body.contains("99.00"),
                     costs.body.constData());
            QVERIFY(!rig.api(path, "text/csv").body.contains("99,00"));
        }
    }
    const QJsonObject calls = rig.api(QStringLiteral("/api/chamadas?") + kDecember).json();
    QCOMPARE(calls.value(QStringLiteral("chamadas")).toInt(), 4);
    QCOMPARE(calls.value(QStringLiteral("custo")).toString(), QStringLiteral("0.45"));
    const QList<QByteArray> lines =
        rig.api(QStringLiteral("/api/chamadas?") + kDecember, "text/csv").body.split('\n');
    QVERIFY(lines.first().startsWith("\xEF\xBB\xBF"
                                     "Cod;Ramal;Tronco;Data_Final;"));
    QCOMPARE(lines.size(), 6); // the header, four calls and the last line's end
    const QJsonArray departments =
        rig.api(QStringLiteral("/api/custos?") + kDecember).json().value(u"linhas").toArray();
    QCOMPARE(departments.size(), 1);
    QCOMPARE(departments[0].toObject().value(u"chave").toString(), QStringLiteral("Vendas"));
    QCOMPARE(departments[0].toObject().value(u"chamadas").toInt(), 4);
    QCOMPARE(departments[0].toObject().value(u"custo").toString(), QStringLiteral("0.45"));
    const QJsonArray extensions = rig.api(QStringLiteral("/api/custos?por=ramal&") + kDecember)
                                      .json()
                                      .value(u"linhas")
                                      .toArray();
    QCOMPARE(extensions.size(), 2);
    QCOMPARE(extensions[0].toObject().value(u"chave").toString(), QStringLiteral("2001"));
    QCOMPARE(extensions[0].toObject().value(u"nome").toString(), QStringLiteral("Balcão"));
    QCOMPARE(rig.api(QStringLiteral("/api/custos?por=mes")).status, 400);

    // Its first use is audited once; each answer like a page, in carla's name.
    QCOMPARE(rig.audited(QStringLiteral("token da api usado")),
             QStringList{"carla token=planilhas; primeiro uso"});
    QVERIFY(rig.audited(QStringLiteral("api"))
                .constFirst()
                .startsWith(QStringLiteral("carla /api/chamadas; ")));

    QVERIFY(ApiTokens(*rig.fixture.store)
                .removeAudited(QStringLiteral("carla"), QStringLiteral("planilhas"),
                               QStringLiteral("teste")));
    for (const char *path : {"/api/chamadas", "/api/custos"}) {
        const auto gone = rig.api(QString::fromLatin1(path));
        QCOMPARE(gone.status, 401);
        QCOMPARE(gone.json().value(u"erro").toString(), QStringLiteral("Token inválido."));
    }
}

// A token's login is a manager: the digits hidden from managers are hidden from the token, in
// JSON and CSV, and cannot be found through `numero`.
void TestWebApi::tokenSeesNumbersMasked()
{
    ApiRig rig(1000, 4);
    const QByteArray calls = rig.api(QStringLiteral("/api/chamadas?") + kDecember).body;
    QVERIFY2(calls.contains("\"Numero_Disc\":\"080****\"") && !calls.contains("0800123"),
             calls.constData());
    const QByteArray csv = rig.api(QStringLiteral("/api/chamadas?") + kDecember, "text/csv").body;
    QVERIFY2(csv.contains(";080****;") && !csv.contains("0800123"), csv.constData());
    QCOMPARE(rig.api(QStringLiteral("/api/chamadas?numero=0800123&") + kDecember)
                 .json()
                 .value(u"chamadas")
                 .toInt(),
             0);
}

void TestWebApi::refusedCredentials_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization"); // "TOKEN" stands for carla's good token
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("audited"); // the reason the audit gives; empty: none
    QTest::newRow("none") << "/api/chamadas" << QByteArray() << 401 << "";
    QTest::newRow("empty") << "/api/chamadas" << QByteArray("") << 401 << "";
    QTest::newRow("basic") << "/api/chamadas" << QByteArray("Basic Y2FybGE6c2VuaGE=") << 401
                           << "motivo=cabecalho sem Bearer";
    QTest::newRow("bearer alone") << "/api/chamadas" << QByteArray("Bearer") << 401
                                  << "motivo=cabecalho sem Bearer";
    QTest::newRow("two tokens") << "/api/chamadas" << QByteArray("Bearer TOKEN TOKEN") << 401
                                << "motivo=cabecalho sem Bearer";
    QTest::newRow("guessed") << "/api/chamadas"
                             << QByteArray("Bearer blt_0123456789abcdef" + QByteArray(43, 'A'))
                             << 401 << "motivo=desconhecido";
    QTest::newRow("malformed") << "/api/chamadas" << QByteArray("Bearer blt_x") << 401
                               << "motivo=malformado";
    QTest::newRow("huge") << "/api/chamadas"
                          << "Bearer " + QByteArray(8000, 'a') << 401
                          << "motivo=cabecalho sem Bearer";
    QTest::newRow("NUL and high bytes") << "/api/chamadas" << QByteArray("Bearer blt_\xff\x01")
                                        << 401 << "motivo=cabecalho sem Bearer";
    QTest::newRow("token in the query")
        << "/api/chamadas?token=TOKEN" << QByteArray() << 400 << "motivo=token na URL";
    QTest::newRow("token as any value")
        << "/api/custos?setor=TOKEN" << QByteArray("Bearer TOKEN") << 400 << "motivo=token na URL";
    QTest::newRow("access_token") << "/api/chamadas?access_token=x" << QByteArray() << 400
                                  << "motivo=token na URL";
    QTest::newRow("expired") << "/api/chamadas" << QByteArray("Bearer EXPIRED") << 401
                             << "motivo=expirado";
    QTest::newRow("an unknown route")
        << "/api/nada" << QByteArray("Bearer blt_x") << 401 << "motivo=malformado";
}

void TestWebApi::refusedCredentials()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    QFETCH(QString, audited);
    ApiRig rig;
    const QByteArray expired =
        rig.addToken(QStringLiteral("carla"), QStringLiteral("antigo"), QDate::currentDate());
    QSqlQuery(rig.fixture.store->database())
        .exec(QStringLiteral("UPDATE Tokens_Api SET Expira = '2020-01-31' WHERE Nome = 'antigo'"));
    authorization.replace("EXPIRED", expired);
    authorization.replace("TOKEN", rig.token);
    path.replace(QStringLiteral("TOKEN"), QString::fromLatin1(rig.token));
    const auto answer = rig.get(path, authorization);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.contentType, QByteArray("application/json"));
    QVERIFY2(answer.json().contains(u"erro"), answer.body.constData());
    if (status == 401)
        QVERIFY(answer.header("WWW-Authenticate").startsWith("Bearer"));
    const QStringList refusals = rig.audited(QStringLiteral("api recusada"));
    QCOMPARE(refusals.size(), audited.isEmpty() ? 0 : 1);
    if (!audited.isEmpty()) {
        QVERIFY2(refusals.constFirst().endsWith(audited), qPrintable(refusals.constFirst()));
        // Never the token itself.
        QVERIFY(!refusals.constFirst().contains(QString::fromLatin1(rig.token)));
    }
    // Its login is known when the token was one: an expired token says whose.
    QCOMPARE(refusals.value(0).startsWith(QStringLiteral("carla ")), audited == u"motivo=expirado");
    // None of them spent the good token's first use.
    QVERIFY(rig.audited(QStringLiteral("token da api usado")).isEmpty());
}

void TestWebApi::requestsPerMinuteAreLimited()
{
    ApiRig rig(3);
    const QByteArray other = rig.addToken(QStringLiteral("carla"), QStringLiteral("painel"));
    for (int request = 0; request < 3; ++request)
        QCOMPARE(rig.api(QStringLiteral("/api/chamadas")).status, 200);
    for (int request = 0; request < 2; ++request) {
        const auto slowed = rig.api(QStringLiteral("/api/chamadas"));
        QCOMPARE(slowed.status, 429);
        const int wait = slowed.header("Retry-After").toInt();
        QVERIFY2(wait >= 1 && wait <= 60, slowed.header("Retry-After").constData());
    }
    // Each token has its own minute; the limit reached is audited once.
    QCOMPARE(rig.get(QStringLiteral("/api/custos"), "Bearer " + other).status, 200);
    QCOMPARE(rig.audited(QStringLiteral("api adiada")),
             QStringList{"carla token=planilhas; limite por minuto atingido"});
}

// Guessing tokens from one address is as slow as guessing passwords: after a few wrong ones,
// even a good token waits, and the store is not asked.
void TestWebApi::badTokensFromOneAddressAreSlowedDown()
{
    ApiRig rig;
    for (int guess = 0; guess < ApiGate::kBadTokensPerMinute; ++guess) {
        QByteArray wrong = rig.token;
        char &changed = wrong[wrong.size() - 1 - guess];
        changed = changed == 'x' ? 'y' : 'x';
        QCOMPARE(rig.get(QStringLiteral("/api/chamadas"), "Bearer " + wrong).status, 401);
    }
    const auto slowed = rig.api(QStringLiteral("/api/chamadas"));
    QCOMPARE(slowed.status, 429);
    QVERIFY(slowed.header("Retry-After").toInt() >= 1);
    QCOMPARE(rig.audited(QStringLiteral("api recusada")).size(), ApiGate::kBadTokensPerMinute);
    QCOMPARE(rig.audited(QStringLiteral("api adiada")).size(), 1);
}

// A token serves the API, not the portal's pages and forms; a browser's session still reads
// the API, and its exports, the workbook among them.
void TestWebApi::tokensOpenOnlyTheApi()
{
    ApiRig rig;
    const auto page = rig.get(QStringLiteral("/chamadas"), "Bearer " + rig.token);
    QCOMPARE(page.status, 303);
    QCOMPARE(page.header("Location"), QByteArray("/entrar"));
    const auto unknown = rig.api(QStringLiteral("/api/nada"));
    QCOMPARE(unknown.status, 404);

    rig.client.setCookieJar(new QNetworkCookieJar(&rig.client));
    const QByteArray form = rig.get(QStringLiteral("/entrar")).body;
    const QString csrf = QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""))
                             .match(QString::fromUtf8(form))
                             .captured(1);
    QNetworkRequest login(
        QUrl(QStringLiteral("http://127.0.0.1:%1/entrar").arg(rig.server->port())));
    login.setHeader(QNetworkRequest::ContentTypeHeader,
                    QStringLiteral("application/x-www-form-urlencoded"));
    login.setRawHeader("Origin",
                       QStringLiteral("http://127.0.0.1:%1").arg(rig.server->port()).toUtf8());
    QUrlQuery fields;
    fields.addQueryItem(QStringLiteral("csrf"), csrf);
    fields.addQueryItem(QStringLiteral("login"), QStringLiteral("carla"));
    fields.addQueryItem(QStringLiteral("senha"), QStringLiteral("senha da carla"));
    QNetworkReply *in = rig.client.post(login, fields.toString(QUrl::FullyEncoded).toUtf8());
    QSignalSpy done(in, &QNetworkReply::finished);
    QVERIFY(done.wait(30'000));
    QCOMPARE(in->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 303);
    in->deleteLater();
    QCOMPARE(
        rig.get(QStringLiteral("/api/chamadas?") + kDecember).json().value(u"chamadas").toInt(), 4);

    const auto workbook = rig.get(QStringLiteral("/exportar/chamadas.xlsx?") + kDecember);
    QCOMPARE(workbook.status, 200);
    QVERIFY(workbook.body.startsWith("PK"));
    QTemporaryFile saved(QDir::tempPath() + QStringLiteral("/chamadas-XXXXXX.xlsx"));
    QVERIFY(saved.open());
    saved.write(workbook.body);
    saved.close();
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(BILHETADOR_READ_WORKBOOK), saved.fileName()});
    QVERIFY(reader.waitForFinished(120'000) && reader.exitCode() == 0);
    const QJsonArray rows =
        QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value(u"rows").toArray();
    QCOMPARE(rows.size(), 6); // the header, carla's four calls, the totals
    QVERIFY(!QJsonDocument(rows).toJson().contains("3001"));
    const auto calls = rig.get(QStringLiteral("/chamadas?") + kDecember);
    QVERIFY2(calls.body.contains("href=\"/exportar/chamadas.xlsx?"), calls.body.constData());
}

namespace {

// A small OpenAPI checker: every field the schema names is in the answer with its type, and the
// answer has no field the schema leaves out.
void checkAgainst(const QJsonObject &document, const QJsonValue &schemaValue,
                  const QJsonValue &value, const QString &where, QStringList &problems)
{
    QJsonObject schema = schemaValue.toObject();
    if (schema.contains(u"$ref")) {
        const QString name = schema.value(u"$ref").toString().section(u'/', -1);
        schema = document.value(u"components")
                     .toObject()
                     .value(u"schemas")
                     .toObject()
                     .value(name)
                     .toObject();
        if (schema.isEmpty()) {
            problems << where + QStringLiteral(": no schema ") + name;
            return;
        }
    }
    const QString type = schema.value(u"type").toString();
    if (value.isNull() && schema.value(u"nullable").toBool())
        return;
    const bool typed =
        (type == u"object" && value.isObject()) || (type == u"array" && value.isArray()) ||
        (type == u"string" && value.isString()) || (type == u"boolean" && value.isBool()) ||
        (type == u"integer" && value.isDouble() && value.toDouble() == double(value.toInteger()));
    if (!typed) {
        problems << QStringLiteral("%1: not %2").arg(where, type);
        return;
    }
    if (type == u"array") {
        if (value.toArray().isEmpty())
            problems << where + QStringLiteral(": no items to check");
        for (const QJsonValue &item : value.toArray())
            checkAgainst(document, schema.value(u"items"), item, where + QStringLiteral("[]"),
                         problems);
        return;
    }
    if (type != u"object")
        return;
    const QJsonObject properties = schema.value(u"properties").toObject();
    const QJsonObject object = value.toObject();
    QStringList required;
    for (const QJsonValue &name : schema.value(u"required").toArray())
        required << name.toString();
    for (const QString &name : properties.keys()) {
        if (!required.contains(name))
            problems << QStringLiteral("%1.%2: documented, not required").arg(where, name);
        if (!object.contains(name))
            problems << QStringLiteral("%1.%2: documented, not answered").arg(where, name);
        else
            checkAgainst(document, properties.value(name), object.value(name), where + u'.' + name,
                         problems);
    }
    for (const QString &name : object.keys()) {
        if (!properties.contains(name))
            problems << QStringLiteral("%1.%2: answered, not documented").arg(where, name);
    }
}

} // namespace

// The description served beside the portal's files names every route of the API and every field
// of its answers, and nothing they do not hold.
void TestWebApi::openApiDescribesTheAnswers()
{
    ApiRig rig;
    const auto served = rig.get(QStringLiteral("/api/openapi.json"));
    QCOMPARE(served.status, 200);
    QCOMPARE(served.contentType, QByteArray("application/json"));
    const QJsonObject document = QJsonDocument::fromJson(served.body).object();
    QVERIFY(document.value(u"openapi").toString().startsWith(u"3."));
    QCOMPARE(document.value(u"components")
                 .toObject()
                 .value(u"securitySchemes")
                 .toObject()
                 .value(u"token")
                 .toObject()
                 .value(u"scheme")
                 .toString(),
             QStringLiteral("bearer"));
    const QJsonObject paths = document.value(u"paths").toObject();
    // Every route of the API in the portal's table of routes is described, and nothing else: a
    // route added without its description fails here.
    QFile routes(QStringLiteral(BILHETADOR_SOURCE_DIR "/src/web/portal.cpp"));
    QVERIFY(routes.open(QIODevice::ReadOnly));
    QStringList routed;
    const QRegularExpression route(QStringLiteral("\\{u\"(/api/[^\"]+)\", &Portal::"));
    for (auto match = route.globalMatch(QString::fromUtf8(routes.readAll())); match.hasNext();)
        routed << match.next().captured(1);
    routed.sort();
    QVERIFY(routed.contains(u"/api/chamadas"));
    QCOMPARE(paths.keys(), routed);
    QStringList problems;
    for (const QString &path : paths.keys()) {
        const QJsonObject get = paths.value(path).toObject().value(u"get").toObject();
        const QJsonObject responses = get.value(u"responses").toObject();
        for (const QJsonValue &parameter : get.value(u"parameters").toArray()) {
            const QString name = parameter.toObject().value(u"$ref").toString().section(u'/', -1);
            if (!document.value(u"components")
                     .toObject()
                     .value(u"parameters")
                     .toObject()
                     .contains(name))
                problems << path + QStringLiteral(": no parameter ") + name;
        }
        // The rest is of the questions about calls; the exports' list asks nothing of a period.
        if (!QJsonDocument(get.value(u"parameters").toArray()).toJson().contains("/inicio\""))
            continue;
        const auto ok = rig.api(path + u'?' + kDecember);
        QCOMPARE(ok.status, 200);
        checkAgainst(document,
                     responses.value(u"200")
                         .toObject()
                         .value(u"content")
                         .toObject()
                         .value(u"application/json")
                         .toObject()
                         .value(u"schema"),
                     QJsonDocument::fromJson(ok.body).object(), path, problems);
        QVERIFY(
            responses.value(u"200").toObject().value(u"content").toObject().contains(u"text/csv"));
        for (const auto &[status, answer] :
             {std::pair{QStringLiteral("400"), rig.api(path + QStringLiteral("?inicio=ontem"))},
              std::pair{QStringLiteral("401"), rig.get(path, "Bearer blt_x")}}) {
            QCOMPARE(QString::number(answer.status), status);
            checkAgainst(document,
                         responses.value(status)
                             .toObject()
                             .value(u"content")
                             .toObject()
                             .value(u"application/json")
                             .toObject()
                             .value(u"schema"),
                         QJsonDocument::fromJson(answer.body).object(), path + u' ' + status,
                         problems);
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

// The stations' rows as their description says, in pages and as CSV, to an administrator's
// token; refused to a manager's, and to the administrator's once it is removed.
void TestWebApi::stationsForAdministratorsOnly()
{
    ApiRig rig;
    PortalUser davi;
    davi.login = QStringLiteral("davi");
    davi.papel = PortalUser::Role::Administrador;
    PortalUsers(*rig.fixture.store).add(davi, "senha do davi");
    const QByteArray davisToken =
        "Bearer " + rig.addToken(QStringLiteral("davi"), QStringLiteral("painel"));
    const QDateTime now = QDateTime::currentDateTime();
    for (int each = 0; each < Portal::kPageRows + 1; ++each) {
        StationBeat beat;
        beat.estacao = QStringLiteral("pc%1").arg(each, 3, 10, QChar(u'0'));
        beat.batida = each == 0 ? now.addSecs(-3600) : now;
        beat.ligado = each != 0;
        beat.ligacaoDesde = now.addSecs(-7200);
        beat.ultimoRegistro = each == 1 ? now.addSecs(-5) : QDateTime();
        beat.chamadasHoje = each;
        beat.versao = QStringLiteral("1.0");
        beat.host = QStringLiteral("maquina");
        StationBeats(*rig.fixture.store).beat(beat);
    }

    const auto first = rig.get(QStringLiteral("/api/estacoes"), davisToken);
    QCOMPARE(first.status, 200);
    const QJsonObject answer = first.json();
    QCOMPARE(answer.value(u"estacoes").toInt(), Portal::kPageRows + 1);
    QCOMPARE(answer.value(u"paginas").toInt(), 2);
    const QJsonArray rows = answer.value(u"linhas").toArray();
    QCOMPARE(rows.size(), Portal::kPageRows);
    const QJsonObject silent = rows[0].toObject();
    QCOMPARE(silent.value(u"estacao").toString(), QStringLiteral("pc000"));
    QCOMPARE(silent.value(u"silenciosa").toBool(), true);
    QCOMPARE(silent.value(u"estado").toString(), QStringLiteral("silenciosa há 60 min"));
    QCOMPARE(silent.value(u"ligado").toBool(), false);
    QCOMPARE(rows[1].toObject().value(u"estado").toString(), QStringLiteral("em dia"));
    QCOMPARE(rows[1].toObject().value(u"ligacao").toString(), QStringLiteral("ligado"));
    QCOMPARE(rows[1].toObject().value(u"chamadas_hoje").toInt(), 1);
    const auto second = rig.get(QStringLiteral("/api/estacoes?pagina=2"), davisToken);
    QCOMPARE(second.json().value(u"linhas").toArray().size(), 1);
    // A page out of range or not a number is an empty page or the first, never an error.
    for (const auto &[asked, rowsShown] :
         {std::pair{"3", 0}, {"99999999999999999999", 100}, {"-4", 100}, {"x", 100}}) {
        const auto page = rig.get(
            QStringLiteral("/api/estacoes?pagina=") + QString::fromLatin1(asked), davisToken);
        QCOMPARE(page.status, 200);
        QCOMPARE(page.json().value(u"linhas").toArray().size(), rowsShown);
    }
    const auto csv = rig.get(QStringLiteral("/api/estacoes"), davisToken, "text/csv");
    QCOMPARE(csv.contentType, QByteArray("text/csv; charset=utf-8"));
    QCOMPARE(csv.body.count('\n'), Portal::kPageRows + 2);
    QVERIFY(csv.body.contains("pc000;silenciosa há 60 min;"));

    QFile description(QStringLiteral(BILHETADOR_SOURCE_DIR "/src/web/openapi.json"));
    QVERIFY(description.open(QIODevice::ReadOnly));
    const QJsonObject document = QJsonDocument::fromJson(description.readAll()).object();
    const QJsonObject responses = document.value(u"paths")
                                      .toObject()
                                      .value(u"/api/estacoes")
                                      .toObject()
                                      .value(u"get")
                                      .toObject()
                                      .value(u"responses")
                                      .toObject();
    const auto schemaOf = [&](const QString &status) {
        return responses.value(status)
            .toObject()
            .value(u"content")
            .toObject()
            .value(u"application/json")
            .toObject()
            .value(u"schema");
    };
    QStringList problems;
    checkAgainst(document, schemaOf(QStringLiteral("200")), answer, QStringLiteral("200"),
                 problems);

    const auto manager = rig.api(QStringLiteral("/api/estacoes"));
    QCOMPARE(manager.status, 403);
    QVERIFY(!manager.body.contains("pc000"));
    checkAgainst(document, schemaOf(QStringLiteral("403")), manager.json(), QStringLiteral("403"),
                 problems);
    QVERIFY(ApiTokens(*rig.fixture.store)
                .removeAudited(QStringLiteral("davi"), QStringLiteral("painel"),
                               QStringLiteral("teste")));
    const auto removed = rig.get(QStringLiteral("/api/estacoes"), davisToken);
    QCOMPARE(removed.status, 401);
    checkAgainst(document, schemaOf(QStringLiteral("401")), removed.json(), QStringLiteral("401"),
                 problems);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

// A CSV of more calls than a request should carry is answered 202 with where the job is; there
// its state is read until the file is ready, and only by its own login.
void TestWebApi::largeCsvIsAJob()
{
    ApiRig rig;
    rig.settings.dataDirectory = rig.fixture.folder.filePath(QStringLiteral("dados"));
    rig.portal = std::make_unique<Portal>(rig.settings, false);
    rig.portal->setBackgroundExportFrom(1);
    PortalUser davi;
    davi.login = QStringLiteral("davi");
    davi.papel = PortalUser::Role::Administrador;
    PortalUsers(*rig.fixture.store).add(davi, "senha do davi");
    const QByteArray davisToken = rig.addToken(QStringLiteral("davi"), QStringLiteral("dele"));

    const auto started = rig.api(QStringLiteral("/api/chamadas?") + kDecember, "text/csv");
    QCOMPARE(started.status, 202);
    const QString location = QString::fromLatin1(started.header("Location"));
    QVERIFY(location.startsWith(QStringLiteral("/api/exportacoes?id=")));
    QCOMPARE(started.json().value(u"id").toString(), location.section(u'=', 1));

    QTRY_VERIFY_WITH_TIMEOUT(rig.api(location).contentType == "application/gzip", 60'000);
    const auto fetched = rig.api(location);
    QCOMPARE(fetched.status, 200);
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    gzip.write(fetched.body);
    gzip.closeWriteChannel();
    QVERIFY(gzip.waitForFinished(60'000));
    const QByteArray csv = gzip.readAllStandardOutput();
    QVERIFY(csv.contains("2002"));
    QVERIFY(!csv.contains("3001"));
    const QJsonArray listed =
        rig.api(QStringLiteral("/api/exportacoes")).json().value(u"exportacoes").toArray();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().toObject().value(u"estado").toString(), QStringLiteral("Pronta"));

    const auto others = rig.get(location, "Bearer " + davisToken);
    QCOMPARE(others.status, 404);
    QVERIFY(rig.get(QStringLiteral("/api/exportacoes"), "Bearer " + davisToken)
                .json()
                .value(u"exportacoes")
                .toArray()
                .isEmpty());
}

QTEST_MAIN(TestWebApi)
#include "tst_webapi.moc"
