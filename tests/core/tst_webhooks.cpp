#include "capture/journalreplay.h"
#include "capture/rawjournal.h"
#include "common/failure.h"
#include "samplecall.h"
#include "store/capturedcalls.h"
#include "store/storeschema.h"
#include "store/webhookqueue.h"
#include "storefixture.h"
#include "webhook/webhookcourier.h"
#include "webhook/webhooksender.h"
#include "webhookreceiver.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Webhooks: the delivery queued with its batch of calls, the body and its signature as a real
// receiver (the tests' own) checks them, tries again after a receiver's failures, giving up after
// a day, one station at a time, and a receiver that never answers.
class TestWebhooks : public QObject
{
    Q_OBJECT
private slots:
    void batchIsQueuedWithItsCalls();
    void deliveredSignedAfterTwoFailures();
    void givenUpAfterADay();
    void takenByOneStationAtATime();
    void twoStationsSendEachDeliveryOnce();
    void hangingReceiverNeverHoldsCaptureBack();
    void storeOfVersion18GetsTheQueue();
    void replayedCallsAreQueuedToo();
    void shownAddressKeepsCredentialsOut();
};

namespace {

QString secretFile(const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("segredo"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("s3gr3do-de-teste\n");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

AppSettings posting(const StoreConfig &store, const QString &url, const QString &secret)
{
    AppSettings settings;
    settings.store = store;
    settings.station = QStringLiteral("pc1");
    settings.webhook.url = url;
    settings.webhook.secretFile = secret;
    return settings;
}

const auto kQuiet = [](const QString &) {};

} // namespace

void TestWebhooks::batchIsQueuedWithItsCalls()
{
    TemporaryStore fixture;
    CapturedCalls calls(*fixture.store);
    // Without webhooks, nothing is queued.
    calls.storeCaptured({sampleCall("2000")}, {}, "pc1");
    calls.queueWebhooks(true);
    CallRow answered = sampleCall("2001", QTime(9, 30));
    answered.direcao = QStringLiteral("S");
    answered.atendida = true;
    answered.toque = 7;
    const QList<qint64> cods = calls.storeCaptured(
        {answered, sampleCall("2002"), RejectedLine{{}, "lixo", "curta"}}, {}, "pc1");
    // A batch of rejected lines only tells the receiver nothing.
    calls.storeCaptured({RejectedLine{{}, "lixo", "curta"}}, {}, "pc1");
    WebhookQueue queue(*fixture.store);
    const QList<WebhookQueue::Delivery> queued = queue.newest(10);
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued.front().event, WebhookQueue::Event::Calls);
    const QJsonArray sent = queue.callsOf(queued.front());
    QCOMPARE(sent.size(), 2);
    const QJsonObject first = sent[0].toObject();
    QCOMPARE(first["cod"].toInteger(), cods[0]);
    QCOMPARE(first["ramal"].toString(), QStringLiteral("2001"));
    QCOMPARE(first["outra_parte"].toString(), QStringLiteral("0800123"));
    QCOMPARE(first["direcao"].toString(), QStringLiteral("saida"));
    QCOMPARE(first["atendida"].toBool(), true);
    QCOMPARE(first["toque_segundos"].toInteger(), 7);
    QCOMPARE(first["inicio"].toString(), QStringLiteral("2026-12-15T09:29:00"));
    QCOMPARE(first["duracao_segundos"].toInteger(), 60);
    QCOMPARE(first["usuario"].toString(), QStringLiteral("0042"));
    QCOMPARE(first["estacao"].toString(), QStringLiteral("pc1"));
    for (const char *key : {"classe", "custo", "setor"})
        QVERIFY2(first.contains(key), key);
    // What the exchange did not say is null, not a guess.
    QVERIFY(sent[1].toObject()["atendida"].isNull());
}

void TestWebhooks::deliveredSignedAfterTwoFailures()
{
    TemporaryStore fixture;
    QTemporaryDir folder;
    const QString secret = secretFile(folder);
    TestWebhookReceiver receiver(folder.filePath("pedidos"), secret, {"--fail", "2"});
    CapturedCalls calls(*fixture.store);
    calls.queueWebhooks(true);
    calls.storeCaptured({sampleCall("2001"), sampleCall("2002")}, {}, "pc1");
    WebhookQueue queue(*fixture.store);
    const WebhookQueue::Delivery queued = queue.newest(1).front();
    const WebhookSender sender =
        WebhookCourier::senderOf(posting(fixture.config, receiver.url(), secret).webhook);
    QDateTime now = queued.created;
    const auto pass = [&](qint64 later) {
        now = now.addSecs(later);
        WebhookCourier::sendDue(*fixture.store, sender, "pc1", kQuiet, {}, [&] { return now; });
    };
    pass(0);
    QCOMPARE(queue.delivery(queued.cod)->state, WebhookQueue::State::Pending);
    pass(30); // the pause after one failure is a minute
    QCOMPARE(receiver.requests().size(), 1);
    pass(31);
    pass(121);
    QCOMPARE(queue.delivery(queued.cod)->state, WebhookQueue::State::Sent);
    QCOMPARE(queue.delivery(queued.cod)->tries, 3);
    QCOMPARE(queue.delivery(queued.cod)->answer, QStringLiteral("HTTP 200: recebido"));
    pass(3600);
    const QList<QJsonObject> got = receiver.requests();
    QCOMPARE(got.size(), 3);
    QList<int> statuses;
    for (const QJsonObject &request : got) {
        statuses << request["status"].toInt();
        QVERIFY(request["valid"].toBool());
        QCOMPARE(request["id"].toString(), QString::number(queued.cod));
        const QJsonObject body = request["body"].toObject();
        QCOMPARE(body["id"].toInteger(), queued.cod);
        QCOMPARE(QString::number(body["momento"].toInteger()), request["moment"].toString());
        QCOMPARE(body["evento"].toString(), QStringLiteral("chamadas"));
        QCOMPARE(body["chamadas"].toArray().size(), 2);
    }
    QCOMPARE(statuses, (QList<int>{500, 500, 200}));
    // Under another secret the signature does not check out.
    QVERIFY(WebhookSender::signature("{}", "s3gr3do-de-teste") !=
            WebhookSender::signature("{}", "outro"));
    QCOMPARE(WebhookSender::signature("abc", "key"),
             QByteArray("sha256=9c196e32dc0175f86f4b1cb89289d6619de6bee699e4c378e68309ed97a1a6ab"));
}

void TestWebhooks::givenUpAfterADay()
{
    TemporaryStore fixture;
    QTemporaryDir folder;
    const QString secret = secretFile(folder);
    TestWebhookReceiver receiver(folder.filePath("pedidos"), secret, {"--fail", "1000"});
    WebhookQueue queue(*fixture.store);
    const QDateTime created = QDateTime::currentDateTime();
    const qint64 cod = queue.addAlert(R"({"assunto":"Fraude"})", created);
    const WebhookSender sender =
        WebhookCourier::senderOf(posting(fixture.config, receiver.url(), secret).webhook);
    QStringList said;
    QDateTime now = created;
    // Every pass an hour later: the pauses grow to an hour, then the day ends.
    for (int hour = 0; hour <= 30; ++hour) {
        now = created.addSecs(hour * 3600 + 1);
        WebhookCourier::sendDue(
            *fixture.store, sender, "pc1", [&](const QString &text) { said << text; }, {},
            [&] { return now; });
    }
    const WebhookQueue::Delivery failed = *queue.delivery(cod);
    QCOMPARE(failed.state, WebhookQueue::State::Failed);
    QCOMPARE(failed.answer, QStringLiteral("HTTP 500: falha de teste"));
    QCOMPARE(receiver.requests().size(), failed.tries);
    QVERIFY2(failed.tries >= 20 && failed.tries <= 25, qPrintable(QString::number(failed.tries)));
    QCOMPARE(said.size(), 2); // kept for later, then given up
    QVERIFY(said.last().contains("não será tentado de novo"));
    QCOMPARE(receiver.requests().last()["body"].toObject()["aviso"].toObject()["assunto"],
             QStringLiteral("Fraude"));
}

void TestWebhooks::takenByOneStationAtATime()
{
    TemporaryStore fixture;
    CallStore other(fixture.config, TemporaryStore::connectionName());
    WebhookQueue here(*fixture.store);
    WebhookQueue there(other);
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 cod = here.addAlert("{}", now);
    QCOMPARE(here.takeDue(now, "pc1")->cod, cod);
    QVERIFY2(!there.takeDue(now, "pc2"), "taken by pc1 for the lease");
    // A restart of pc2 does not take what pc1 holds; a restart of pc1 takes its own back.
    there.reclaim("pc2", now);
    QVERIFY(!there.takeDue(now, "pc2"));
    here.reclaim("pc1", now);
    QCOMPARE(there.takeDue(now, "pc2")->cod, cod);
    // pc2 died while sending: after the lease, anyone may try it.
    QVERIFY(!here.takeDue(now.addSecs(60), "pc1"));
    QCOMPARE(here.takeDue(now.addSecs(11 * 60), "pc1")->cod, cod);
    // A failed try waits its pause, restart or not.
    here.markFailed(cod, "HTTP 503", false, now.addSecs(11 * 60));
    here.reclaim("pc1", now.addSecs(11 * 60));
    QVERIFY(!here.takeDue(now.addSecs(11 * 60 + 30), "pc1"));
    QCOMPARE(here.takeDue(now.addSecs(12 * 60 + 1), "pc1")->cod, cod);
    here.markSent(cod, "HTTP 200", now.addSecs(12 * 60 + 1));
    QVERIFY(!there.takeDue(now.addDays(2), "pc2"));
}

void TestWebhooks::twoStationsSendEachDeliveryOnce()
{
    TemporaryStore fixture;
    QTemporaryDir folder;
    const QString secret = secretFile(folder);
    TestWebhookReceiver receiver(folder.filePath("pedidos"), secret);
    WebhookQueue queue(*fixture.store);
    constexpr int kDeliveries = 60;
    for (int alert = 0; alert < kDeliveries; ++alert)
        queue.addAlert("{}", QDateTime::currentDateTime());
    {
        AppSettings first = posting(fixture.config, receiver.url(), secret);
        AppSettings second = first;
        second.station = QStringLiteral("pc2");
        WebhookCourier one(first, kQuiet);
        WebhookCourier other(second, kQuiet);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.requests().size(), kDeliveries, 60000);
    }
    // Each sent by one of them, once: a second sending would count a second try.
    for (const WebhookQueue::Delivery &delivery : queue.newest(kDeliveries)) {
        QCOMPARE(delivery.state, WebhookQueue::State::Sent);
        QCOMPARE(delivery.tries, 1);
    }
    QSet<QString> ids;
    for (const QJsonObject &request : receiver.requests())
        ids << request["id"].toString();
    QCOMPARE(ids.size(), kDeliveries);
    QCOMPARE(receiver.requests().size(), kDeliveries);
}

void TestWebhooks::hangingReceiverNeverHoldsCaptureBack()
{
    TemporaryStore fixture;
    QTemporaryDir folder;
    const QString secret = secretFile(folder);
    TestWebhookReceiver receiver(folder.filePath("pedidos"), secret, {"--hang"});
    CapturedCalls calls(*fixture.store);
    calls.queueWebhooks(true);
    calls.storeCaptured({sampleCall("2001")}, {}, "pc1");
    WebhookQueue queue(*fixture.store);
    const qint64 cod = queue.newest(1).front().cod;
    {
        WebhookCourier courier(posting(fixture.config, receiver.url(), secret), kQuiet);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.requests().size(), 1, 20000);
        // The receiver holds the request; capture goes on storing.
        for (int batch = 0; batch < 20; ++batch)
            calls.storeCaptured({sampleCall("3000", QTime(11, 0).addSecs(batch))}, {}, "pc1");
        QCOMPARE(queue.newest(100).size(), 21);
    }
    // The stop cut the try short: not counted, due again at once.
    const WebhookQueue::Delivery left = *queue.delivery(cod);
    QCOMPARE(left.state, WebhookQueue::State::Pending);
    QCOMPARE(left.tries, 0);
    QVERIFY(queue.takeDue(QDateTime::currentDateTime(), "pc2"));
}

void TestWebhooks::storeOfVersion18GetsTheQueue()
{
    TemporaryStore fixture;
    fixture.store->open();
    QSqlQuery old(fixture.store->database());
    QVERIFY(old.exec("DROP TABLE Webhooks"));
    QVERIFY(old.exec("UPDATE Versao_Esquema SET Versao = 18"));
    QVERIFY(dropColumnsAfter18(old));
    fixture.store->close();

    fixture.store->open();
    CapturedCalls calls(*fixture.store);
    calls.queueWebhooks(true);
    calls.storeCaptured({sampleCall("2001")}, {}, "pc1");
    QCOMPARE(WebhookQueue(*fixture.store).newest(5).size(), 1);
    QSqlQuery version(fixture.store->database());
    QVERIFY(version.exec("SELECT MAX(Versao) FROM Versao_Esquema") && version.next());
    QCOMPARE(version.value(0).toInt(), StoreSchema::kVersion);
}

void TestWebhooks::replayedCallsAreQueuedToo()
{
    TemporaryStore fixture;
    const QString copy = fixture.folder.filePath(QStringLiteral("copia.raw"));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("2001   0001 15/12/26  10:01:00 0:01:00 07700000001         0042 S\r"
               "2002   0001 15/12/26  10:02:00 0:01:00 07700000002         0042 S\r");
    file.close();
    const RawJournal journal(fixture.folder.filePath(QStringLiteral("diario")));
    const ReplayOutcome outcome =
        replayJournalFile(copy, *fixture.store, journal,
                          LineDecoder(RecordLayout::classic(), RegionalSettings()), "pc1", true);
    QCOMPARE(outcome.stored, 2);
    WebhookQueue queue(*fixture.store);
    const QList<WebhookQueue::Delivery> queued = queue.newest(5);
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queue.callsOf(queued.front()).size(), 2);
}

void TestWebhooks::shownAddressKeepsCredentialsOut()
{
    QCOMPARE(WebhookSender::shownUrl("https://bilhetes:s3nha@receptor.example.com:8443/chamadas"
                                     "?token=abc#x"),
             QStringLiteral("https://receptor.example.com:8443/chamadas"));
}

QTEST_GUILESS_MAIN(TestWebhooks)
#include "tst_webhooks.moc"
