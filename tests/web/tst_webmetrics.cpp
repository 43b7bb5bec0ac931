#include "files/callarchive.h"
#include "httpserver.h"
#include "portal.h"
#include "samplecall.h"
#include "store/capturedcalls.h"
#include "store/mailqueue.h"
#include "store/webhookqueue.h"
#include "storefixture.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

// /metrics as a monitoring system meets it: only to the peers allowed, without a login, with the
// store's counts per station, the queues, and the portal's requests by page as a histogram, in a
// text promtool accepts.
class TestWebMetrics : public QObject
{
    Q_OBJECT
private slots:
    void answeredOnlyToAllowedPeers_data();
    void answeredOnlyToAllowedPeers();
    void peerAsTheServerSeesIt_data();
    void peerAsTheServerSeesIt();
    void countsTheStoredCalls();
    void countsFollowTheStore();
    void countersNeverFall();
    void unreadableStoreIsSaid();
    void histogramOfTheRequests();
    void promtoolAcceptsTheAnswer();
};

namespace {

using Ranges = QList<QPair<QHostAddress, int>>;

struct MetricsRig
{
    TemporaryStore fixture;
    AppSettings settings;
    std::unique_ptr<Portal> portal;

    explicit MetricsRig(bool enabled = true, const Ranges &from = {})
    {
        fixture.store->open();
        settings.store = fixture.config;
        settings.web.metrics = enabled;
        if (!from.isEmpty())
            settings.web.metricsFrom = from;
        portal = std::make_unique<Portal>(settings, false);
    }

    HttpResponse get(const QString &path, const QString &peer = QStringLiteral("127.0.0.1"),
                     const QString &method = QStringLiteral("GET"))
    {
        HttpRequest request;
        request.method = method;
        request.path = path;
        request.host = QStringLiteral("localhost:8080");
        request.origin = QStringLiteral("http://localhost:8080");
        request.peer = peer;
        return portal->handle(request);
    }

    // The value of the sample written exactly so, from a scrape made now.
    QString sample(const QByteArray &series)
    {
        const QByteArray body = get(QStringLiteral("/metrics")).body;
        for (const QByteArray &line : body.split('\n')) {
            if (line.startsWith(series + ' '))
                return QString::fromUtf8(line.mid(series.size() + 1));
        }
        return QStringLiteral("(ausente)");
    }
};

} // namespace

void TestWebMetrics::answeredOnlyToAllowedPeers_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<Ranges>("from");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("status");
    QTest::newRow("loopback by default") << true << Ranges{} << "127.0.0.1"
                                         << "GET" << 200;
    QTest::newRow("IPv6 loopback by default") << true << Ranges{} << "::1"
                                              << "GET" << 200;
    QTest::newRow("IPv4 loopback mapped on IPv6") << true << Ranges{} << "::ffff:127.0.0.1"
                                                  << "GET" << 200;
    QTest::newRow("another machine by default") << true << Ranges{} << "192.0.2.7"
                                                << "GET" << 403;
    QTest::newRow("in a range given")
        << true << Ranges{QHostAddress::parseSubnet("10.0.0.0/8")} << "10.1.2.3"
        << "GET" << 200;
    // The ranges given replace the loopback.
    QTest::newRow("loopback outside the ranges given")
        << true << Ranges{QHostAddress::parseSubnet("10.0.0.0/8")} << "127.0.0.1"
        << "GET" << 403;
    QTest::newRow("no address") << true << Ranges{} << ""
                                << "GET" << 403;
    QTest::newRow("a post") << true << Ranges{} << "127.0.0.1"
                            << "POST" << 405;
    // Disabled, the path is the portal's like any other: to the login.
    QTest::newRow("disabled") << false << Ranges{} << "127.0.0.1"
                              << "GET" << 303;
}

void TestWebMetrics::answeredOnlyToAllowedPeers()
{
    QFETCH(bool, enabled);
    QFETCH(Ranges, from);
    QFETCH(QString, peer);
    QFETCH(QString, method);
    QFETCH(int, status);
    MetricsRig rig(enabled, from);
    const HttpResponse answer = rig.get(QStringLiteral("/metrics"), peer, method);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(answer.contentType, "text/plain; version=0.0.4; charset=utf-8");
        QVERIFY(answer.body.contains("# TYPE bilhetador_chamadas_gravadas_total counter"));
    } else {
        QVERIFY2(!answer.body.contains("bilhetador_"), answer.body.constData());
    }
}

// Through the server: the address the connection comes from, or the client a trusted proxy on
// this machine speaks for, never the loopback proxy itself.
void TestWebMetrics::peerAsTheServerSeesIt_data()
{
    QTest::addColumn<bool>("viaTrustedProxy");
    QTest::addColumn<QByteArray>("forwardedFor");
    QTest::addColumn<int>("status");
    QTest::newRow("this machine") << false << QByteArray() << 200;
    // Anyone can write the header: from a peer not trusted it is not read.
    QTest::newRow("header from an untrusted peer") << false << QByteArray("192.0.2.7") << 200;
    QTest::newRow("a client behind the proxy") << true << QByteArray("192.0.2.7") << 403;
    QTest::newRow("this machine behind the proxy") << true << QByteArray("127.0.0.1") << 200;
}

void TestWebMetrics::peerAsTheServerSeesIt()
{
    QFETCH(bool, viaTrustedProxy);
    QFETCH(QByteArray, forwardedFor);
    QFETCH(int, status);
    MetricsRig rig;
    HttpLimits limits;
    if (viaTrustedProxy)
        limits.trustedProxies = {QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8"))};
    HttpServer server([&rig](const HttpRequest &request) { return rig.portal->handle(request); },
                      limits);
    server.start(QHostAddress::LocalHost, 0);
    QNetworkAccessManager client;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(server.port())));
    if (!forwardedFor.isEmpty())
        request.setRawHeader("X-Forwarded-For", forwardedFor);
    QNetworkReply *reply = client.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
}

void TestWebMetrics::countsTheStoredCalls()
{
    MetricsRig rig;
    CapturedCalls captured(*rig.fixture.store);
    std::vector<CaptureOutcome> first = {sampleCall(QStringLiteral("2001")),
                                         sampleCall(QStringLiteral("2002")),
                                         sampleCall(QStringLiteral("2003"))};
    const RejectedLine garbage{QDateTime::currentDateTime(), QStringLiteral("???"),
                               QStringLiteral("linha ilegível")};
    first.push_back(garbage);
    first.push_back(RejectedLine{garbage.received, QStringLiteral("!!!"), garbage.reason});
    // Only pc1 captured from a journal: the other has no record received to be aged.
    captured.storeCaptured(first, {QStringLiteral("diario-1"), 120}, QStringLiteral("pc1"));
    // A station's name with the characters a label escapes.
    const QString odd = QStringLiteral("sala \"B\"\\2");
    captured.storeCaptured({sampleCall(QStringLiteral("3001"))}, {}, odd);

    MailQueue mail(*rig.fixture.store);
    mail.add({QStringLiteral("ti@example.com")}, QStringLiteral("a"), "corpo");
    mail.add({QStringLiteral("ti@example.com")}, QStringLiteral("b"), "corpo");
    const qint64 refused = mail.add({QStringLiteral("ti@example.com")}, QStringLiteral("c"), "x");
    mail.markFailed(refused, QStringLiteral("550 recusado"), true, QDateTime::currentDateTime());
    WebhookQueue webhooks(*rig.fixture.store);
    webhooks.addAlert("{}", QDateTime::currentDateTime());

    QCOMPARE(rig.sample("bilhetador_chamadas_armazenadas{estacao=\"pc1\"}"), "3");
    QCOMPARE(rig.sample("bilhetador_linhas_rejeitadas_armazenadas{estacao=\"pc1\"}"), "2");
    QCOMPARE(rig.sample("bilhetador_chamadas_armazenadas{estacao=\"sala \\\"B\\\"\\\\2\"}"), "1");
    QCOMPARE(
        rig.sample("bilhetador_linhas_rejeitadas_armazenadas{estacao=\"sala \\\"B\\\"\\\\2\"}"),
        "0");
    QCOMPARE(rig.sample("bilhetador_correio_fila"), "2");
    QCOMPARE(rig.sample("bilhetador_correio_falhas"), "1");
    QCOMPARE(rig.sample("bilhetador_webhooks_fila"), "1");
    QCOMPARE(rig.sample("bilhetador_webhooks_falhas"), "0");
    QCOMPARE(rig.sample("bilhetador_erros_armazenamento_total"), "0");
    const QString age = rig.sample("bilhetador_ultimo_registro_idade_segundos{estacao=\"pc1\"}");
    bool isNumber = false;
    QVERIFY2(age.toLongLong(&isNumber) >= 0 && isNumber, qPrintable(age));
    QVERIFY(!rig.get(QStringLiteral("/metrics"))
                 .body.contains("bilhetador_ultimo_registro_idade_segundos{estacao=\"sala"));
    // A line feed in a label is written escaped, never breaking the line.
    QCOMPARE(PortalMetrics::labelValue(QStringLiteral("a\nb")), "a\\nb");
}

// The old days' counts are kept between scrapes: calls of today, of old days, and calls gone
// all show at the next scrape.
void TestWebMetrics::countsFollowTheStore()
{
    MetricsRig rig;
    CapturedCalls captured(*rig.fixture.store);
    const auto callOn = [](QDate day, const char *ramal) {
        CallRow call = sampleCall(QString::fromLatin1(ramal));
        call.dataFinal = day;
        return call;
    };
    const QDate today = QDate::currentDate();
    const QDate old = today.addMonths(-3);
    const QList<qint64> first =
        captured.storeCaptured({callOn(old, "2001"), callOn(old, "2002")}, {}, "pc1");
    const QByteArray pc1 = "bilhetador_chamadas_armazenadas{estacao=\"pc1\"}";
    const QByteArray pc2 = "bilhetador_chamadas_armazenadas{estacao=\"pc2\"}";
    QCOMPARE(rig.sample(pc1), "2");
    captured.storeCaptured({callOn(today, "2003")}, {}, "pc1");
    QCOMPARE(rig.sample(pc1), "3");
    captured.storeCaptured({callOn(today.addDays(-1), "2004")}, {}, "pc1");
    QCOMPARE(rig.sample(pc1), "4");
    // An old file imported late.
    captured.storeCaptured({callOn(old.addDays(-1), "3001")}, {}, "pc2");
    QCOMPARE(rig.sample(pc2), "1");
    QCOMPARE(rig.sample(pc1), "4");
    QSqlQuery remove(rig.fixture.store->database());
    remove.prepare(QStringLiteral("DELETE FROM Tbl_Simples WHERE Cod = ?"));
    remove.addBindValue(first.first());
    QVERIFY(remove.exec());
    QCOMPARE(rig.sample(pc1), "3");
    QCOMPARE(rig.sample(pc2), "1");
}

// What the store holds falls at a purge; the counters keep what was stored since the portal
// started, from the first scrape on, whatever the store can be read or not.
void TestWebMetrics::countersNeverFall()
{
    MetricsRig rig;
    CapturedCalls captured(*rig.fixture.store);
    const QDate old = QDate::currentDate().addMonths(-3);
    const auto oldCall = [&](const char *ramal) {
        CallRow call = sampleCall(QString::fromLatin1(ramal));
        call.dataFinal = old;
        return CaptureOutcome(call);
    };
    const RejectedLine oldLine{old.startOfDay(), QStringLiteral("???"), QStringLiteral("ilegível")};
    captured.storeCaptured({oldCall("2001")}, {}, QStringLiteral("pc1"));
    const QByteArray calls = "bilhetador_chamadas_gravadas_total{estacao=\"pc1\"}";
    const QByteArray lines = "bilhetador_linhas_rejeitadas_total{estacao=\"pc1\"}";
    const QByteArray held = "bilhetador_chamadas_armazenadas{estacao=\"pc1\"}";
    // What the store held before the portal started is not counted.
    QCOMPARE(rig.sample(calls), "0");
    QCOMPARE(rig.sample(held), "1");
    captured.storeCaptured({oldCall("2002"), oldCall("2003"), oldLine, oldLine}, {},
                           QStringLiteral("pc1"));
    captured.storeCaptured({oldCall("3001")}, {}, QStringLiteral("pc2"));
    QCOMPARE(rig.sample(calls), "2");
    QCOMPARE(rig.sample(lines), "2");
    // A station first seen after the first scrape brings all it holds.
    QCOMPARE(rig.sample("bilhetador_chamadas_gravadas_total{estacao=\"pc2\"}"), "1");

    QTemporaryDir folder;
    QCOMPARE(purgeCallsBefore(*rig.fixture.store, old.addDays(1),
                              folder.filePath(QStringLiteral("expurgo.csv.gz")))
                 .chamadas,
             4);
    QCOMPARE(rig.sample(held), "0");
    QCOMPARE(rig.sample(calls), "2");
    QCOMPARE(rig.sample(lines), "2");
    QCOMPARE(rig.sample("bilhetador_chamadas_gravadas_total{estacao=\"pc2\"}"), "1");
    captured.storeCaptured({sampleCall(QStringLiteral("2004"))}, {}, QStringLiteral("pc1"));
    QCOMPARE(rig.sample(calls), "3");
    QCOMPARE(rig.sample(held), "1");
    QVERIFY(QSqlQuery(rig.fixture.store->database())
                .exec(QStringLiteral("DROP TABLE Resumo_Chamadas")));
    QCOMPARE(rig.sample(calls), "3");
}

// A store that cannot be read leaves the scrape answered, saying so, with the error counted.
void TestWebMetrics::unreadableStoreIsSaid()
{
    MetricsRig rig;
    QCOMPARE(rig.sample("bilhetador_armazenamento_lido"), "1");
    QVERIFY(QSqlQuery(rig.fixture.store->database())
                .exec(QStringLiteral("DROP TABLE Resumo_Chamadas")));
    QCOMPARE(rig.sample("bilhetador_armazenamento_lido"), "0");
    // Each of the two scrapes since met one.
    QCOMPARE(rig.sample("bilhetador_erros_armazenamento_total"), "2");
}

void TestWebMetrics::histogramOfTheRequests()
{
    MetricsRig rig;
    for (int i = 0; i < 3; ++i)
        rig.get(QStringLiteral("/entrar"));
    rig.get(QStringLiteral("/estatico/portal.css"));
    rig.get(QStringLiteral("/nada-aqui"));
    rig.get(QStringLiteral("/outro-nada"));
    const QByteArray name = "bilhetador_portal_pedidos_segundos";
    QCOMPARE(rig.sample(name + "_count{pagina=\"/entrar\"}"), "3");
    QCOMPARE(rig.sample(name + "_bucket{pagina=\"/entrar\",le=\"+Inf\"}"), "3");
    QCOMPARE(rig.sample(name + "_count{pagina=\"/estatico/\"}"), "1");
    // Paths no page has are one series, whatever they are.
    QCOMPARE(rig.sample(name + "_count{pagina=\"outra\"}"), "2");
    QCOMPARE(rig.sample(name + "_count{pagina=\"/chamadas\"}"), "0");
    // The scrapes before this one are counted too.
    QVERIFY(rig.sample(name + "_count{pagina=\"/metrics\"}").toInt() >= 5);

    // The buckets of a page are cumulative, up to its count.
    const QByteArray body = rig.get(QStringLiteral("/metrics")).body;
    static const QRegularExpression bucket(
        QStringLiteral("_bucket\\{pagina=\"/entrar\",le=\"([^\"]+)\"\\} (\\d+)"));
    qint64 previous = 0;
    int buckets = 0;
    for (auto match = bucket.globalMatch(QString::fromUtf8(body)); match.hasNext(); ++buckets) {
        const qint64 count = match.next().captured(2).toLongLong();
        QVERIFY(count >= previous);
        previous = count;
    }
    QCOMPARE(buckets, int(PortalMetrics::kBuckets.size()) + 1);
    // Bounds as written by hand, not as their nearest doubles.
    QVERIFY(body.contains("_bucket{pagina=\"/entrar\",le=\"0.005\"}"));
    QCOMPARE(previous, 3);
    const double sum = rig.sample(name + "_sum{pagina=\"/entrar\"}").toDouble();
    QVERIFY(sum > 0);
}

void TestWebMetrics::promtoolAcceptsTheAnswer()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool não está instalado (pacote prometheus): o texto não foi conferido.");
    MetricsRig rig;
    CapturedCalls(*rig.fixture.store)
        .storeCaptured({sampleCall(QStringLiteral("2001")),
                        RejectedLine{QDateTime::currentDateTime(), QStringLiteral("?"),
                                     QStringLiteral("ilegível")}},
                       {}, QStringLiteral("sala \"B\"\\2"));
    rig.get(QStringLiteral("/entrar"));
    const QByteArray body = rig.get(QStringLiteral("/metrics")).body;
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(check.waitForStarted());
    check.write(body);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(60'000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(check.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

QTEST_MAIN(TestWebMetrics)
#include "tst_webmetrics.moc"
