#include "common/failure.h"
#include "mail/mailcourier.h"
#include "mail/mailmessage.h"
#include "mailserver.h"
#include "store/mailqueue.h"
#include "storefixture.h"

#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

// Mail: the message as sent, the queue in the store, and the courier that sends it through a
// real SMTP server (the tests' own), one that refuses and one that is down.
class TestMail : public QObject
{
    Q_OBJECT
private slots:
    void composedMessage();
    void addressesThatCouldAddHeadersAreRefused_data();
    void addressesThatCouldAddHeadersAreRefused();
    void failedTriesWaitLongerThenGiveUp();
    void queuedWhileServerDownArrivesOnceAfterRestart();
    void refusedMessageIsKeptAsFailed();
};

namespace {

quint16 portWithNoServer()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

AppSettings mailing(const StoreConfig &store, quint16 port)
{
    AppSettings settings;
    settings.store = store;
    settings.mail.host = QStringLiteral("127.0.0.1");
    settings.mail.port = port;
    settings.mail.security = MailSettings::Security::None;
    settings.mail.from = QStringLiteral("bilhetador@example.com");
    return settings;
}

QByteArray testMessage(const QString &subject)
{
    MailMessage message;
    message.to = {QStringLiteral("gestor@example.com")};
    message.subject = subject;
    message.text = QStringLiteral("texto");
    return message.compose(QStringLiteral("bilhetador@example.com"), QDateTime::currentDateTime());
}

// Every try due now, as if its pause had passed.
void makeDue(CallStore &store)
{
    QSqlQuery(store.database())
        .exec(QStringLiteral("UPDATE Correio SET Proxima_Tentativa = Criado WHERE Estado = "
                             "'pendente'"));
}

} // namespace

void TestMail::composedMessage()
{
    MailMessage message;
    message.to = {QStringLiteral("gestor@example.com"), QStringLiteral("ti@example.com")};
    message.subject = QStringLiteral("Setor Finanças passou de 80% do orçamento de dezembro");
    message.text = QStringLiteral("Linha um\nLinha dois, ção");
    message.html = QStringLiteral("<p>Gráfico:</p><img src=\"cid:custos.png\">");
    message.parts = {{QStringLiteral("custos.png"), "image/png", "PNG bytes", true},
                     {QStringLiteral("custos-setor.pdf"), "application/pdf", "%PDF-1.4", false}};
    const QByteArray sent =
        message.compose(QStringLiteral("pabx@example.com"), QDateTime::currentDateTime());

    QCOMPARE(TestMailServer::subjectOf(sent), message.subject);
    QVERIFY(sent.contains("\r\nTo: gestor@example.com, ti@example.com\r\n"));
    for (const QByteArray &line : sent.split('\n')) {
        QVERIFY2(line.size() <= 999, line.left(80).constData()); // SMTP's line limit
        QVERIFY(std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x80; }));
    }
    QVERIFY(sent.contains("Content-Type: multipart/mixed"));
    QVERIFY(sent.contains("Content-Type: multipart/related"));
    QVERIFY(sent.contains("Content-ID: <custos.png>"));
    QVERIFY(sent.contains("Content-Disposition: attachment; filename=\"custos-setor.pdf\""));
    QVERIFY(sent.contains("JVBERi0xLjQ=")); // the PDF, in base64
    QVERIFY(sent.contains(QStringLiteral("Linha um\r\nLinha dois, ção").toUtf8().toBase64()));
}

void TestMail::addressesThatCouldAddHeadersAreRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("line break") << "gestor@example.com\r\nBcc: todos@example.com";
    QTest::newRow("two at once") << "gestor@example.com, outro@example.com";
    QTest::newRow("name and address") << "Gestor <gestor@example.com>";
    QTest::newRow("no domain") << "gestor";
}

void TestMail::addressesThatCouldAddHeadersAreRefused()
{
    QFETCH(QString, address);
    QVERIFY(!isMailAddress(address));
    MailMessage message;
    message.to = {address};
    message.subject = QStringLiteral("Assunto\r\nBcc: todos@example.com");
    QVERIFY_THROWS_EXCEPTION(Failure, message.compose(QStringLiteral("pabx@example.com"), {}));
    message.to = {QStringLiteral("gestor@example.com")};
    // A subject is one line, whatever it was given.
    const QByteArray sent = message.compose(QStringLiteral("pabx@example.com"), {});
    QVERIFY(!sent.contains("\r\nBcc:"));
}

void TestMail::failedTriesWaitLongerThenGiveUp()
{
    QCOMPARE(MailQueue::pauseAfter(1), std::chrono::minutes(1));
    QCOMPARE(MailQueue::pauseAfter(2), std::chrono::minutes(2));
    QCOMPARE(MailQueue::pauseAfter(5), std::chrono::minutes(16));
    QCOMPARE(MailQueue::pauseAfter(30), std::chrono::minutes(60));

    TemporaryStore fixture;
    MailQueue queue(*fixture.store);
    const qint64 cod = queue.add({QStringLiteral("gestor@example.com")}, QStringLiteral("a"),
                                 testMessage(QStringLiteral("a")));
    const QDateTime created = queue.letter(cod)->created;
    QVERIFY(queue.takeDue(created));
    QVERIFY2(!queue.takeDue(created), "taken by one sender at a time");
    queue.markFailed(cod, QStringLiteral("421 ocupado"), false, created);
    QVERIFY(!queue.takeDue(created.addSecs(30)));
    QCOMPARE(queue.takeDue(created.addSecs(61))->cod, cod);
    queue.markFailed(cod, QStringLiteral("421 ocupado"), false, created.addSecs(23 * 3600));
    QCOMPARE(queue.letter(cod)->state, MailQueue::State::Pending);
    QVERIFY(queue.takeDue(created.addSecs(23 * 3600 + 121)));
    // The pause would end past a day from the message's creation: kept as failed.
    queue.markFailed(cod, QStringLiteral("421 ocupado"), false, created.addSecs(24 * 3600 - 30));
    QCOMPARE(queue.letter(cod)->state, MailQueue::State::Failed);
    QCOMPARE(queue.letter(cod)->tries, 3);
    QCOMPARE(queue.letter(cod)->answer, QStringLiteral("421 ocupado"));
}

void TestMail::queuedWhileServerDownArrivesOnceAfterRestart()
{
    TemporaryStore fixture;
    QTemporaryDir mailbox;
    const quint16 port = portWithNoServer();
    const AppSettings settings = mailing(fixture.config, port);
    MailQueue queue(*fixture.store);
    const qint64 cod = queue.add({QStringLiteral("gestor@example.com")}, QStringLiteral("fila"),
                                 testMessage(QStringLiteral("fila")));
    QStringList said;
    std::mutex saying;
    const auto say = [&](const QString &text) {
        const std::lock_guard lock(saying);
        said << text;
    };
    {
        MailCourier courier(settings, say);
        QTRY_COMPARE(queue.letter(cod)->tries, 1);
    } // the capture stops
    QCOMPARE(queue.letter(cod)->state, MailQueue::State::Pending);
    {
        const std::lock_guard lock(saying);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.constFirst().contains(QStringLiteral("fica na fila")), qPrintable(said[0]));
    }

    TestMailServer server(mailbox.path(), port);
    QCOMPARE(server.port(), port);
    makeDue(*fixture.store);
    MailCourier courier(settings, say); // the capture starts again
    QTRY_COMPARE(server.messages().size(), 1);
    QTRY_COMPARE(queue.letter(cod)->state, MailQueue::State::Sent);
    QVERIFY(queue.letter(cod)->answer.startsWith(QStringLiteral("250")));
    courier.wake();
    QTest::qWait(300);
    QCOMPARE(server.messages().size(), 1);
    QCOMPARE(TestMailServer::subjectOf(server.messages().constFirst()), QStringLiteral("fila"));
}

void TestMail::refusedMessageIsKeptAsFailed()
{
    TemporaryStore fixture;
    QTemporaryDir mailbox;
    TestMailServer refusing(mailbox.path(), 0, true);
    MailQueue queue(*fixture.store);
    const qint64 cod = queue.add({QStringLiteral("gestor@example.com")}, QStringLiteral("recusada"),
                                 testMessage(QStringLiteral("recusada")));
    QStringList said;
    std::mutex saying;
    MailCourier courier(mailing(fixture.config, refusing.port()), [&](const QString &text) {
        const std::lock_guard lock(saying);
        said << text;
    });
    QTRY_COMPARE(queue.letter(cod)->state, MailQueue::State::Failed);
    QVERIFY2(queue.letter(cod)->answer.startsWith(QStringLiteral("550")),
             qPrintable(queue.letter(cod)->answer));
    QCOMPARE(queue.letter(cod)->tries, 1);
    const std::lock_guard lock(saying);
    QVERIFY(said.constFirst().contains(QStringLiteral("não será tentado de novo")));
}

QTEST_GUILESS_MAIN(TestMail)
#include "tst_mail.moc"
