/*
 * Tests mail from the composed bytes, through the queue's states and pauses, to a courier talking
 * to SMTP servers run by the test. A letter enters with add, is claimed by takeDue, and each try
 * ends in markSent or markFailed; the queue tests make these calls by hand, while the courier
 * tests only add a letter and poll its state. Pauses are not waited for: the queue is given the
 * time as an argument, or makeDue moves the next try back. The courier's callback and the test
 * share a list of texts, which a mutex guards.
 */
#include "common/failure.h"
#include "mail/mailcourier.h"
#include "mail/mailmessage.h"
#include "mailserver.h"
#include "store/mailqueue.h"
#include "storefixture.h"

#include <future>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <thread>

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
    void triesAreRecordedOnABusyStore_data();
    void triesAreRecordedOnABusyStore();
    void sentButUnrecordedIsNotSentAgain();
    void messageIdIsKeptAcrossTries();
};

namespace {

// Listening without a port number lets the system pick a free one, and the probe closes as it goes
// out of scope. The caller gets a port where connections fail now and a server can be started
// later.
quint16 portWithNoServer()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Takes the fixture's own store configuration, so that the courier and the test's queue work on
// the same rows.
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

// Composes the whole message before it is queued, so the headers made here, Message-ID among them,
// are settled before the first try.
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
    // Only pending rows are touched, so a letter already sent or given up stays as it is. A
    // courier still has to be woken, or started, after this.
    QSqlQuery(store.database())
        .exec(QStringLiteral("UPDATE Correio SET Proxima_Tentativa = Criado WHERE Estado = "
                             "'pendente'"));
}

// An SMTP server in the test's hand: each message's end is answered with the next of `answers`
// (the last one again when they run out), after `beforeAnswer` has run.
class ScriptedServer : public QObject
{
public:
    // At least one answer is needed: constLast is evaluated at the end of each message, even when
    // an answer of its own is left.
    explicit ScriptedServer(QList<QByteArray> answers) : m_answers(std::move(answers))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left. The server speaks first in SMTP, hence the greeting before anything is
            // read.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                socket->write("220 teste ESMTP\r\n");
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { talk(*socket); });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    // Runs while the client has sent its whole message and still waits for the answer, which lets
    // a test change the store at just that moment.
    std::function<void()> beforeAnswer;
    QList<QByteArray> messages;

private:
    void talk(QTcpSocket &socket)
    {
        // A read may end in the middle of a command or hold several, so bytes are gathered per
        // socket; the loop takes whole pieces and leaves the rest for the next read.
        QByteArray &pending = m_pending[&socket];
        pending += socket.readAll();
        for (;;) {
            if (m_inData.contains(&socket)) {
                const qsizetype end = pending.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                // With "a\r\n.\r\nQUIT\r\n" pending, end is 1: left(3) keeps "a\r\n", and removing
                // 6 bytes drops the closing dot and leaves "QUIT\r\n" as the next command.
                messages << pending.left(end + 2);
                pending.remove(0, end + 5);
                m_inData.remove(&socket);
                if (beforeAnswer)
                    beforeAnswer();
                // The message is already in the list, so size - 1 is its index. With two answers,
                // the first message gets the first, the second gets the second, and a third gets
                // the second again.
                socket.write(m_answers.value(messages.size() - 1, m_answers.constLast()) + "\r\n");
                continue;
            }
            const qsizetype end = pending.indexOf("\r\n");
            if (end < 0)
                return;
            // Only DATA and QUIT need their own answer. Other commands, the greeting and the
            // addresses included, get a plain 250 that offers no extensions.
            const QByteArray command = pending.left(4).toUpper();
            pending.remove(0, end + 2);
            if (command == "DATA") {
                m_inData.insert(&socket);
                socket.write("354 termine com um ponto\r\n");
            } else if (command == "QUIT") {
                socket.write("221 até logo\r\n");
                socket.disconnectFromHost();
                return;
            } else {
                socket.write("250 certo\r\n");
            }
        }
    }

    QTcpServer m_server;
    QList<QByteArray> m_answers;
    QHash<QTcpSocket *, QByteArray> m_pending;
    // Sockets between DATA and the closing dot: their bytes are message text and must not be read
    // as commands.
    QSet<QTcpSocket *> m_inData;
};

// Another program writing to the SQLite store: holds its write lock from `take` to `give`.
struct StoreWriter
{
    // A connection under its own name, since SQLite's lock only holds back other connections. Qt
    // ties a connection to the thread that opened it, so make and use this object in one thread.
    explicit StoreWriter(const StoreConfig &config) : name(uniqueName("escritor"))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(config.database);
        db.open();
    }
    // Qt wants no handle left when a connection is removed; the constructor's is local, and take
    // and give use temporary ones.
    ~StoreWriter() { QSqlDatabase::removeDatabase(name); }
    bool take() const
    {
        QSqlQuery begin(QSqlDatabase::database(name));
        // IMMEDIATE takes the write lock at once; a plain BEGIN would leave it until the first
        // write. The lock stays after the query is gone, until give commits.
        return begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    void give() const { QSqlDatabase::database(name).commit(); }

    QString name;
};

QByteArray messageIdOf(const QByteArray &message)
{
    // Stops at the blank line that ends the headers, so the body can't match. Splitting at '\n'
    // leaves a '\r', which trimmed takes off.
    for (const QByteArray &line : message.left(message.indexOf("\r\n\r\n")).split('\n')) {
        if (line.startsWith("Message-ID: "))
            return line.trimmed();
    }
    return {};
}

} // namespace

void TestMail::composedMessage()
{
    MailMessage message;
    message.to = {QStringLiteral("gestor@example.com"), QStringLiteral("ti@example.com")};
    message.subject = QStringLiteral("Setor Finanças passou de 80% do orçamento de dezembro");
    message.text = QStringLiteral("Linha um\nLinha dois, ção");
    message.html = QStringLiteral("<p>Gráfico:</p><img src=\"cid:custos.png\">");
    // The last field decides how a part travels: true gives it a Content-ID for the HTML's cid: to
    // name, false makes it an attachment.
    message.parts = {{QStringLiteral("custos.png"), "image/png", "PNG bytes", true},
                     {QStringLiteral("custos-setor.pdf"), "application/pdf", "%PDF-1.4", false}};
    const QByteArray sent =
        message.compose(QStringLiteral("pabx@example.com"), QDateTime::currentDateTime());

    QCOMPARE(TestMailServer::subjectOf(sent), message.subject);
    QVERIFY(sent.contains("\r\nTo: gestor@example.com, ti@example.com\r\n"));
    for (const QByteArray &line : sent.split('\n')) {
        // SMTP allows 1000 bytes with CRLF; the split has taken the '\n', which leaves 999.
        QVERIFY2(line.size() <= 999, line.left(80).constData()); // SMTP's line limit
        QVERIFY(std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x80; }));
    }
    QVERIFY(sent.contains("Content-Type: multipart/mixed"));
    QVERIFY(sent.contains("Content-Type: multipart/related"));
    QVERIFY(sent.contains("Content-ID: <custos.png>"));
    QVERIFY(sent.contains("Content-Disposition: attachment; filename=\"custos-setor.pdf\""));
    QVERIFY(sent.contains("JVBERi0xLjQ=")); // the PDF, in base64
    // The '\n' must become CRLF before encoding. These 27 bytes make 36 base64 characters, few
    // enough to stay on one line and be found whole.
    QVERIFY(sent.contains(QStringLiteral("Linha um\r\nLinha dois, ção").toUtf8().toBase64()));
}

void TestMail::addressesThatCouldAddHeadersAreRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("line break") << "gestor@example.com\r\nBcc: todos@example.com";
    QTest::newRow("two at once") << "gestor@example.com, outro@example.com";
    QTest::newRow("name and address") << "Gestor <gestor@example.com>";
    QTest::newRow("no domain") << "gestor";
    // In many regular expressions $ also matches before a final line break, so this row needs a
    // check of the whole string.
    QTest::newRow("final line break") << "gestor@example.com\n";
}

void TestMail::addressesThatCouldAddHeadersAreRefused()
{
    QFETCH(QString, address);
    QVERIFY(!isMailAddress(address));
    MailMessage message;
    message.to = {address};
    message.subject = QStringLiteral("Assunto\r\nBcc: todos@example.com");
    // compose must refuse the address by itself, for callers that never asked isMailAddress.
    QVERIFY_THROWS_EXCEPTION(Failure, message.compose(QStringLiteral("pabx@example.com"), {}));
    message.to = {QStringLiteral("gestor@example.com")};
    // A subject is one line, whatever it was given.
    const QByteArray sent = message.compose(QStringLiteral("pabx@example.com"), {});
    QVERIFY(!sent.contains("\r\nBcc:"));
}

void TestMail::failedTriesWaitLongerThenGiveUp()
{
    // The pause is a minute, doubled for each later try: the fifth waits 2^4 = 16 minutes. It
    // stops growing at 60, where the thirtieth is.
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
    // A first failure waits one minute from the time passed in, so the letter is not due after 30
    // seconds but is after 61, when takeDue claims it for the second try.
    queue.markFailed(cod, QStringLiteral("421 ocupado"), false, created);
    QVERIFY(!queue.takeDue(created.addSecs(30)));
    QCOMPARE(queue.takeDue(created.addSecs(61))->cod, cod);
    // The second pause is two minutes and ends at 23:02:00, within the day, so the letter stays
    // pending and is due one second later.
    queue.markFailed(cod, QStringLiteral("421 ocupado"), false, created.addSecs(23 * 3600));
    QCOMPARE(queue.letter(cod)->state, MailQueue::State::Pending);
    QVERIFY(queue.takeDue(created.addSecs(23 * 3600 + 121)));
    // The pause would end past a day from the message's creation: kept as failed.
    queue.markFailed(cod, QStringLiteral("421 ocupado"), false, created.addSecs(24 * 3600 - 30));
    // By the doubling, the third pause is four minutes; from 23:59:30 it would end at 24:03:30.
    // The state changes though the refusal was passed as temporary.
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
        // The block ends the courier's life after one failed try, so that only the store carries
        // the letter to the next courier.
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
    // The failed try left a pause of a minute, longer than QTRY_COMPARE waits by default.
    makeDue(*fixture.store);
    MailCourier courier(settings, say); // the capture starts again
    QTRY_COMPARE(server.messages().size(), 1);
    QTRY_COMPARE(queue.letter(cod)->state, MailQueue::State::Sent);
    QVERIFY(queue.letter(cod)->answer.startsWith(QStringLiteral("250")));
    // Wakes the courier with nothing due and leaves time for a second copy to arrive, if one were
    // sent.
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
    // Declared before the courier so that they outlive it, as its callback uses both.
    QStringList said;
    std::mutex saying;
    MailCourier courier(mailing(fixture.config, refusing.port()), [&](const QString &text) {
        const std::lock_guard lock(saying);
        said << text;
    });
    // A 5xx answer is final in SMTP, so one try is enough to give up, unlike the 421 of the queue
    // test.
    QTRY_COMPARE(queue.letter(cod)->state, MailQueue::State::Failed);
    QVERIFY2(queue.letter(cod)->answer.startsWith(QStringLiteral("550")),
             qPrintable(queue.letter(cod)->answer));
    QCOMPARE(queue.letter(cod)->tries, 1);
    const std::lock_guard lock(saying);
    QVERIFY(said.constFirst().contains(QStringLiteral("não será tentado de novo")));
}

// Another program holds the store's write lock for a moment when a try's answer is recorded: the
// record waits for it, as every write does, and the next try comes after its pause, not the
// sending lease.
void TestMail::triesAreRecordedOnABusyStore_data()
{
    QTest::addColumn<QString>("answer"); // "sent", "later" or "never"
    QTest::addColumn<int>("state");
    QTest::newRow("sent") << "sent" << int(MailQueue::State::Sent);
    QTest::newRow("refused for now") << "later" << int(MailQueue::State::Pending);
    QTest::newRow("refused for good") << "never" << int(MailQueue::State::Failed);
}

void TestMail::triesAreRecordedOnABusyStore()
{
    QFETCH(QString, answer);
    QFETCH(int, state);
    if (testingPostgres())
        QSKIP("SQLite's write lock");
    TemporaryStore fixture;
    MailQueue queue(*fixture.store);
    const qint64 cod = queue.add({QStringLiteral("gestor@example.com")}, QStringLiteral("a"),
                                 testMessage(QStringLiteral("a")));
    const QDateTime now = QDateTime::currentDateTime();
    // Claimed before the other program takes the lock, so that only the recording of the answer
    // meets a busy store.
    QVERIFY(queue.takeDue(now));
    std::promise<void> taken;
    std::thread writer([&] {
        const StoreWriter other(fixture.config);
        const bool locked = other.take();
        // Set even if the lock was not taken, or the test would wait for ever.
        taken.set_value();
        if (locked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other.give();
        }
    });
    taken.get_future().wait();
    try {
        if (answer == u"sent")
            queue.markSent(cod, QStringLiteral("250 certo"), now);
        else
            queue.markFailed(cod, QStringLiteral("4xx/5xx"), answer == u"never", now);
    } catch (const Failure &error) {
        // QFAIL returns from the test, and destroying a thread that was not joined ends the
        // program.
        writer.join();
        QFAIL(qPrintable(error.message()));
    }
    writer.join();
    const MailQueue::Letter letter = *queue.letter(cod);
    QCOMPARE(int(letter.state), state);
    QCOMPARE(letter.tries, 1);
    if (answer == u"later") {
        // The pause of 60 seconds counts from the time passed in, not from when the write got
        // through.
        QVERIFY(!queue.takeDue(now.addSecs(59)));
        QVERIFY(queue.takeDue(now.addSecs(61)));
    }
}

// The server took the message, but the store was held by another program for longer than a
// write waits: the courier says so in Portuguese, records the answer once the store is back, and
// never hands the message to the server again.
void TestMail::sentButUnrecordedIsNotSentAgain()
{
    if (testingPostgres())
        QSKIP("SQLite's write lock");
    TemporaryStore fixture;
    ScriptedServer server({"250 2.0.0 guardada"});
    const StoreWriter other(fixture.config);
    bool locked = false;
    // Locking only now lets the courier claim the letter freely and fail at recording the answer.
    // The flag keeps a second message from beginning another transaction.
    server.beforeAnswer = [&] {
        if (!locked)
            locked = other.take();
    };
    AppSettings settings = mailing(fixture.config, server.port());
    // The lock is held until the test gives it back, so a short wait makes the courier's write run
    // out of time soon.
    settings.store.busyTimeoutMs = 200;
    MailQueue queue(*fixture.store);
    const qint64 cod = queue.add({QStringLiteral("gestor@example.com")}, QStringLiteral("uma vez"),
                                 testMessage(QStringLiteral("uma vez")));
    QStringList said;
    std::mutex saying;
    MailCourier courier(settings, [&](const QString &text) {
        const std::lock_guard lock(saying);
        said << text;
    });
    const auto saidSoFar = [&] {
        const std::lock_guard lock(saying);
        return said;
    };
    QTRY_VERIFY(!saidSoFar().isEmpty());
    QVERIFY(locked);
    const QString failure = saidSoFar().constFirst();
    // "locked" is a word of SQLite's own error text, which must not reach the reader.
    QVERIFY2(failure.contains(QStringLiteral("ficou ocupado")) &&
                 failure.contains(QStringLiteral("sem enviar de novo")) &&
                 !failure.contains(QStringLiteral("locked")),
             qPrintable(failure));
    other.give();
    makeDue(*fixture.store); // as if the sending lease had passed
    courier.wake();
    QTRY_COMPARE(queue.letter(cod)->state, MailQueue::State::Sent);
    // Still one try: the second pass recorded the answer already received.
    QCOMPARE(queue.letter(cod)->tries, 1);
    courier.wake();
    QTest::qWait(300);
    QCOMPARE(server.messages.size(), 1);
}

// A message refused for now goes again as the same message: its Message-ID, made when it was
// queued, lets the server and the reader know it.
void TestMail::messageIdIsKeptAcrossTries()
{
    TemporaryStore fixture;
    ScriptedServer server({"451 4.3.0 tente depois", "250 2.0.0 guardada"});
    MailQueue queue(*fixture.store);
    const qint64 cod = queue.add({QStringLiteral("gestor@example.com")}, QStringLiteral("de novo"),
                                 testMessage(QStringLiteral("de novo")));
    MailCourier courier(mailing(fixture.config, server.port()), [](const QString &) {});
    // The failure must be recorded before makeDue runs, or recording it would set the pause again
    // and the second try would not come in time.
    QTRY_COMPARE(queue.letter(cod)->tries, 1);
    makeDue(*fixture.store);
    courier.wake();
    QTRY_COMPARE(queue.letter(cod)->state, MailQueue::State::Sent);
    QCOMPARE(server.messages.size(), 2);
    const QByteArray first = messageIdOf(server.messages[0]);
    QVERIFY2(first.endsWith("@example.com>"), first.constData());
    QCOMPARE(messageIdOf(server.messages[1]), first);
}

QTEST_GUILESS_MAIN(TestMail)
#include "tst_mail.moc"
