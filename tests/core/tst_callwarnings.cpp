/*
 * Stores priced calls in a test database, has CallWarnings judge them, and checks what goes out by
 * mail, notifier and webhook. A WarningRig gives a test its own store, local SMTP server and
 * settings. Its store() returns the new call's Cod, which the fraud tests hand to callsStored();
 * the budget tests call checkBudgets(), which takes no Cods and works from what is stored. Mail
 * arrives through the event loop, so the tests wait for it with QTRY_COMPARE, while the fraud
 * tests read the notifier's messages as soon as the call returns.
 */
#include "capture/callwarnings.h"
#include "mailserver.h"
#include "recordingnotifier.h"
#include "samplecall.h"
#include "store/capturedcalls.h"
#include "store/departments.h"
#include "store/directory.h"
#include "store/mailqueue.h"
#include "store/webhookqueue.h"
#include "storefixture.h"
#include "webhookreceiver.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

// The warnings capture gives as calls are stored, mailed through the tests' SMTP server: a
// department's budget crossed, calls that look like fraud.
class TestCallWarnings : public QObject
{
    Q_OBJECT
private slots:
    void budgetWarnsOncePerThreshold();
    void budgetCountsEachCallInItsDepartment();
    void fraudRaisesOneAlertAnHour();
    void fraudRules_data();
    void fraudRules();
    void burstOfCallsRaisesOneAlert();
    void alarmsAreMailed();
    void warningsArePostedWhenAsked_data();
    void warningsArePostedWhenAsked();
};

namespace {

// Members are built from top to bottom and destroyed from bottom to top. The server needs the
// mailbox's path, and warnings, built with the settings, the store and the notifier, has to go
// first while those still stand.
struct WarningRig
{
    TemporaryStore fixture;
    QTemporaryDir mailbox;
    TestMailServer server{mailbox.path()};
    AppSettings settings;
    RecordingNotifier notifier;
    std::unique_ptr<CallWarnings> warnings;

    // A test changes settings through adjust, which runs before CallWarnings is built with them.
    // The default is an empty std::function, which would throw if called, so it is tested first.
    explicit WarningRig(const std::function<void(AppSettings &)> &adjust = {})
    {
        fixture.store->open();
        settings.store = fixture.config;
        settings.mail.host = QStringLiteral("127.0.0.1");
        settings.mail.port = server.port();
        settings.mail.security = MailSettings::Security::None;
        settings.mail.from = QStringLiteral("bilhetador@example.com");
        settings.alarm.mailTo = {QStringLiteral("ti@example.com")};
        if (adjust)
            adjust(settings);
        // Ties extension 2001 to Vendas, so that its calls count in that department's budget.
        // Extension 2002, used by one fraud test, is not registered here.
        Directory(*fixture.store, Directory::Kind::Extensions)
            .add({QStringLiteral("2001"), QStringLiteral("Ana"), QStringLiteral("Vendas")});
        warnings = std::make_unique<CallWarnings>(settings, *fixture.store, notifier);
    }

    // A priced outgoing call; its Cod.
    qint64 store(const QString &ramal, const QDateTime &moment, const QString &classe,
                 qint64 custoUnits, const QString &numero = QStringLiteral("00351211234567"),
                 const QString &codUsuario = {})
    {
        CallRow call = sampleCall(ramal, moment.time());
        call.dataFinal = moment.date();
        call.codUsuario = codUsuario;
        call.numeroDisc = numero;
        call.direcao = Direction::kOutgoing.toString();
        const qint64 cod =
            CapturedCalls(*fixture.store).storeCaptured({call}, {}, QStringLiteral("pc1")).at(0);
        // Class and cost are written straight into the stored row, so that a test picks the exact
        // price with no tariff in play. Custo is in ten-thousandths of a real: 85000 is R$ 8,50.
        QSqlQuery price(fixture.store->database());
        price.prepare(QStringLiteral("UPDATE Tbl_Simples SET Classe = ?, Custo = ? WHERE Cod = ?"));
        price.addBindValue(classe);
        price.addBindValue(custoUnits);
        price.addBindValue(cod);
        // A failed update ends the program: QVERIFY cannot be used here, as its bare return does
        // not compile in a function that returns a value.
        if (!price.exec())
            qFatal("%s", qPrintable(price.lastError().text()));
        return cod;
    }

    QStringList subjects() const
    {
        QStringList said;
        for (const QByteArray &message : server.messages())
            said << TestMailServer::subjectOf(message);
        return said;
    }
};

// A Wednesday.
const QDate kWeekday(2026, 12, 9);

} // namespace

// The budget is 1000 centavos, R$ 10,00. The running total goes 5,00, 8,50, 9,50, 10,50 and 14,50:
// the second step passes 80%, the fourth passes 100%, and the others must stay silent.
void TestCallWarnings::budgetWarnsOncePerThreshold()
{
    WarningRig rig;
    Departments(*rig.fixture.store)
        .save({QStringLiteral("Vendas"), QStringLiteral("gestor@example.com"),
               Money::fromCentavos(1000)});
    const QDateTime now = QDateTime::currentDateTime();
    // Centavos times 100 gives the ten-thousandths that Custo holds: 350 becomes 35000. The budget
    // is checked after each call, so that a total between two thresholds is judged too.
    const auto spend = [&](qint64 centavos) {
        rig.store(QStringLiteral("2001"), now, QStringLiteral("LDN"), centavos * 100);
        rig.warnings->checkBudgets();
    };
    spend(500);
    spend(350); // R$ 8,50: past 80%
    QTRY_COMPARE(rig.server.messages().size(), 1);
    spend(100); // R$ 9,50
    // A second check with no new call in between: a threshold already warned of must not be mailed
    // again.
    rig.warnings->checkBudgets();
    spend(100); // R$ 10,50: past the budget
    QTRY_COMPARE(rig.server.messages().size(), 2);
    spend(400);
    // QTRY_COMPARE stops waiting as soon as the count fits, so it cannot show that nothing more
    // comes. The half second gives a wrong third mail time to arrive before the count below.
    QTest::qWait(500);
    const QStringList subjects = rig.subjects();
    QCOMPARE(subjects.size(), 2);
    QVERIFY2(subjects[0].contains(QStringLiteral("Setor Vendas passou de 80% do orçamento")),
             qPrintable(subjects[0]));
    QVERIFY2(subjects[1].contains(QStringLiteral("passou de 100%")), qPrintable(subjects[1]));
    // The message is kept as it was sent: headers, a blank line, then the text in base64. The text
    // starts four characters after the blank line is found, and its line breaks are taken out
    // before decoding.
    const QByteArray first = rig.server.messages().constFirst();
    // Both get the warning: the alarm's address from the settings first, then the one saved with
    // the department.
    QVERIFY(first.contains("\r\nTo: ti@example.com, gestor@example.com\r\n"));
    // The text names what it cost, the budget and who spent it.
    const QString text = QString::fromUtf8(
        QByteArray::fromBase64(first.mid(first.indexOf("\r\n\r\n") + 4).replace("\r\n", "")));
    QVERIFY2(text.contains(QStringLiteral("R$ 8,50")) &&
                 text.contains(QStringLiteral("R$ 10,00")) &&
                 text.contains(QStringLiteral("2001 Ana")),
             qPrintable(text));
}

// A call counts in its user's department when the user has one, otherwise in the extension's.
// Vendas gets 5,00 with no user and 4,00 from 0043, whose department is blank: R$ 9,00, or 90%.
// The R$ 50,00 of 0042 belongs to Compras, though it was made from 2001; counted in Vendas it
// would bring the total to 59,00 and pass 100%.
void TestCallWarnings::budgetCountsEachCallInItsDepartment()
{
    WarningRig rig;
    Departments(*rig.fixture.store)
        .save({QStringLiteral("Vendas"), QStringLiteral("gestor@example.com"),
               Money::fromCentavos(1000)});
    Directory users(*rig.fixture.store, Directory::Kind::Users);
    users.add({QStringLiteral("0042"), QStringLiteral("Rui"), QStringLiteral("Compras")});
    // Left blank in the "Usuários" window: the extension's department counts.
    users.add({QStringLiteral("0043"), QStringLiteral("Bia"), QStringLiteral("")});
    const QDateTime now = QDateTime::currentDateTime();
    const QString number = QStringLiteral("00351211234567");
    rig.store(QStringLiteral("2001"), now, QStringLiteral("LDN"), 500 * 100, number);
    rig.store(QStringLiteral("2001"), now, QStringLiteral("LDN"), 400 * 100, number,
              QStringLiteral("0043"));
    rig.store(QStringLiteral("2001"), now, QStringLiteral("LDN"), 5000 * 100, number,
              QStringLiteral("0042"));
    // One check after the three calls, so the mail must carry the finished sum.
    rig.warnings->checkBudgets();
    QTRY_COMPARE(rig.server.messages().size(), 1);
    QVERIFY2(rig.subjects().constFirst().contains(QStringLiteral("passou de 80%")),
             qPrintable(rig.subjects().constFirst()));
    const QByteArray message = rig.server.messages().constFirst();
    const QString text = QString::fromUtf8(
        QByteArray::fromBase64(message.mid(message.indexOf("\r\n\r\n") + 4).replace("\r\n", "")));
    QVERIFY2(text.contains(QStringLiteral("R$ 9,00")), qPrintable(text));
}

// The hour is measured by the calls' own times, as the test itself runs in seconds. An alert is
// held back for the same extension and rule, not for the whole exchange.
void TestCallWarnings::fraudRaisesOneAlertAnHour()
{
    WarningRig rig;
    const QDateTime night(kWeekday, QTime(23, 30));
    rig.warnings->callsStored({rig.store(QStringLiteral("2001"), night, QStringLiteral("LDI"), 0)});
    QTRY_COMPARE(rig.server.messages().size(), 1);
    QList<qint64> more;
    // Ten more calls, from 23:31 to 23:40, handed over one at a time: they break the same rule
    // within the hour and must add no alert.
    for (int minute = 1; minute <= 10; ++minute) {
        more << rig.store(QStringLiteral("2001"), night.addSecs(minute * 60), QStringLiteral("LDI"),
                          0);
        rig.warnings->callsStored({more.constLast()});
    }
    // Another extension is another alert; the same one an hour later too.
    rig.warnings->callsStored({rig.store(QStringLiteral("2002"), night, QStringLiteral("LDI"), 0)});
    // 3720 seconds after 23:30 is 00:32 the next day. That is an hour past the alert but just 52
    // minutes after the last silenced call, so the hour has to run from the alert and not start
    // again with each match.
    rig.warnings->callsStored(
        {rig.store(QStringLiteral("2001"), night.addSecs(3600 + 120), QStringLiteral("LDI"), 0)});
    QTRY_COMPARE(rig.server.messages().size(), 3);
    QTest::qWait(500);
    const QStringList subjects = rig.subjects();
    QCOMPARE(subjects.size(), 3);
    QCOMPARE(subjects.filter(QStringLiteral("ramal 2001: fora de hora")).size(), 2);
    QCOMPARE(subjects.filter(QStringLiteral("ramal 2002: fora de hora")).size(), 1);
    QCOMPARE(rig.notifier.messages.filter(QStringLiteral("Possível fraude")).size(), 3);
}

// Rows come in pairs around a limit: 06:59 alerts and 07:00 does not, and the night matters for
// LDI but not for LDN. Three days after the Wednesday is a Saturday, when even 14:00 is out of
// hours.
void TestCallWarnings::fraudRules_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("daysAfterWednesday");
    QTest::addColumn<QString>("classe");
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("rule"); // empty: no alert

    QTest::newRow("a weekday's afternoon") << QTime(14, 0) << 0 << "LDI"
                                           << "0035121"
                                           << "";
    QTest::newRow("before seven") << QTime(6, 59) << 0 << "LDI"
                                  << "0035121"
                                  << "fora de hora";
    QTest::newRow("from seven") << QTime(7, 0) << 0 << "LDI"
                                << "0035121"
                                << "";
    QTest::newRow("Saturday afternoon") << QTime(14, 0) << 3 << "LDI"
                                        << "0035121"
                                        << "fora de hora";
    QTest::newRow("another class at night") << QTime(23, 0) << 0 << "LDN"
                                            << "01133334444"
                                            << "";
    QTest::newRow("suspect prefix") << QTime(14, 0) << 0 << "LDN"
                                    << "09001234567"
                                    << "número suspeito";
    // The prefixes as the settings table writes them, the number as the exchange prints it:
    // the exit digit first.
    QTest::newRow("0900 after the exit digit") << QTime(14, 0) << 0 << "ESPECIAL"
                                               << "009001234567"
                                               << "número suspeito";
    QTest::newRow("0500 after the exit digit") << QTime(14, 0) << 0 << "ESPECIAL"
                                               << "005001234567"
                                               << "número suspeito";
    // Here 0900 starts at the fourth digit. A prefix counts at the start of the number or right
    // after one exit digit, so this must not match.
    QTest::newRow("0900 further in") << QTime(14, 0) << 0 << "LDN"
                                     << "01109001234"
                                     << "";
}

void TestCallWarnings::fraudRules()
{
    QFETCH(QTime, time);
    QFETCH(int, daysAfterWednesday);
    QFETCH(QString, classe);
    QFETCH(QString, numero);
    QFETCH(QString, rule);
    WarningRig rig([](AppSettings &settings) {
        settings.fraud.prefixes = {QStringLiteral("0900"), QStringLiteral("0500")};
    });
    const QDateTime moment(kWeekday.addDays(daysAfterWednesday), time);
    // The cost is 0, as these rules look at time, class and number. The alert is read from the
    // notifier straight away, with no wait for the mail.
    rig.warnings->callsStored({rig.store(QStringLiteral("2001"), moment, classe, 0, numero)});
    const QStringList alerts = rig.notifier.messages.filter(QStringLiteral("Possível fraude"));
    if (rule.isEmpty()) {
        // Comparing the lists instead of their sizes makes a failure print the alert that should
        // not be there.
        QCOMPARE(alerts, QStringList());
    } else {
        QCOMPARE(alerts.size(), 1);
        QVERIFY2(alerts[0].contains(rule) && alerts[0].contains(numero), qPrintable(alerts[0]));
    }
}

// Three international calls from one extension within ten minutes, on a weekday afternoon: the
// third makes the burst; the fourth, a new match of the same rule, gives no new alert.
void TestCallWarnings::burstOfCallsRaisesOneAlert()
{
    WarningRig rig([](AppSettings &settings) {
        settings.fraud.burstCalls = 3;
        settings.fraud.burstMinutes = 10;
    });
    const QDateTime afternoon(kWeekday, QTime(14, 0));
    // Calls at 0, 4 and 20 minutes are three but too far apart. At 22 there are two in the window,
    // at 25 there are three, and at 27 four, which must not alert again. The times run from 14:00
    // to 14:27 on a Wednesday, so the out-of-hours rule keeps quiet.
    for (const int minute : {0, 4, 20, 22, 25, 27}) {
        rig.warnings->callsStored({rig.store(QStringLiteral("2001"), afternoon.addSecs(minute * 60),
                                             QStringLiteral("LDI"), 0)});
        const qsizetype alerts =
            rig.notifier.messages.filter(QStringLiteral("rajada de chamadas")).size();
        QCOMPARE(alerts, minute < 25 ? 0 : 1); // 20, 22 and 25 are three within ten minutes
    }
}

// The silence alarm and a failing store reach [Alarm] mailTo too; the second without the queue,
// which lives in the failing store.
void TestCallWarnings::alarmsAreMailed()
{
    WarningRig rig;
    rig.warnings->mailAlarm(QStringLiteral("Nenhum dado da central há 30 minutos"));
    rig.warnings->storeFailing(QStringLiteral("Não foi possível gravar as chamadas"));
    QTRY_COMPARE(rig.server.messages().size(), 2);
    QStringList subjects = rig.subjects();
    // One mail goes through the queue and the other does not, so their order of arrival is not
    // fixed; sorting makes the comparison steady.
    subjects.sort();
    QCOMPARE(subjects, (QStringList{QStringLiteral("[Bilhetador] Alarme"),
                                    QStringLiteral("[Bilhetador] O banco de dados falhou")}));
    // One entry in the queue: the alarm. Asking for up to five would show a second one if the
    // store's failure had been queued as well.
    QCOMPARE(MailQueue(*rig.fixture.store).newest(5).size(), 1);
}

void TestCallWarnings::warningsArePostedWhenAsked_data()
{
    QTest::addColumn<bool>("alerts");
    QTest::newRow("events with avisos") << true;
    QTest::newRow("events with chamadas only") << false;
}

void TestCallWarnings::warningsArePostedWhenAsked()
{
    QFETCH(bool, alerts);
    QTemporaryDir folder;
    const QString secret = folder.filePath(QStringLiteral("segredo"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("segredo");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Closing writes out the buffered text, so the file is complete before the receiver and the
    // rig are given its path.
    file.close();
    TestWebhookReceiver receiver(folder.filePath(QStringLiteral("pedidos")), secret);
    // The lambda may capture by reference because the rig runs it inside its constructor. The
    // receiver is declared before the rig and so outlives it.
    WarningRig rig([&](AppSettings &settings) {
        settings.fraud.prefixes = {QStringLiteral("0900")};
        settings.webhook.url = receiver.url();
        settings.webhook.secretFile = secret;
        settings.webhook.alerts = alerts;
    });
    rig.warnings->callsStored({rig.store(QStringLiteral("2001"), QDateTime(kWeekday, QTime(10, 0)),
                                         QStringLiteral("0900"), 0, QStringLiteral("0900123456"))});
    // The mail goes either way.
    QTRY_COMPARE(rig.server.messages().size(), 1);
    // With alerts off the proof is an empty queue, looked at once the mail has come, instead of a
    // wait for a request that should not arrive.
    if (!alerts) {
        QCOMPARE(WebhookQueue(*rig.fixture.store).newest(5).size(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(receiver.requests().size(), 1, 20000);
    const QJsonObject request = receiver.requests().front();
    QVERIFY(request["valid"].toBool());
    const QJsonObject alert = request["body"].toObject()["aviso"].toObject();
    QVERIFY2(alert["assunto"].toString().contains(QStringLiteral("Possível fraude")),
             qPrintable(alert["assunto"].toString()));
    QVERIFY(alert["mensagem"].toString().contains(QStringLiteral("0900123456")));
}

QTEST_GUILESS_MAIN(TestCallWarnings)
#include "tst_callwarnings.moc"
