#include "capture/capturesession.h"
#include "filefixture.h"
#include "firststeps.h"
#include "modalanswer.h"
#include "recordgenerator.h"
#include "recordingnotifier.h"
#include "store/tarifftable.h"
#include "storefixture.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// "Primeiros passos" on a PC that has neither settings nor calls: what it writes is what the
// program then reads, its test decodes what the exchange sends, and a bad answer writes nothing.
class TestFirstSteps : public QObject
{
    Q_OBJECT
private slots:
    void shownOnlyOnTheFirstStart();
    void setsUpANetworkExchangeAndTheSite();
    void testDecodesWhatTheExchangeSends();
    void callsHeardInTheTestAreStoredOnce();
    void badAnswerWritesNothing();
};

namespace {

struct WizardRig
{
    QTemporaryDir folder;
    AppSettings defaults;
    std::unique_ptr<FirstSteps> wizard;

    WizardRig()
    {
        // Nothing of the person running the tests is read or written.
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("dados")).toUtf8());
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
        defaults = loadSettings(folder.filePath(QStringLiteral("config/bilhetador.conf")),
                                RegionalSettings());
        defaults.store.database = folder.filePath(QStringLiteral("dados/Mev.sqlite"));
        wizard = std::make_unique<FirstSteps>(defaults);
    }

    template <typename T> T *child(const char *name) const
    {
        return wizard->findChild<T *>(QLatin1String(name));
    }
    void choose(const char *name, const QString &value) const
    {
        auto *box = child<QComboBox>(name);
        const int index = box->findData(value);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
    }
    // The answers for an exchange the program reaches over TCP.
    void answerNetwork(quint16 port, const QString &areaCode) const
    {
        choose("layout", QStringLiteral("padrao"));
        choose("kind", QStringLiteral("tcp-client"));
        child<QLineEdit>("host")->setText(QStringLiteral("127.0.0.1"));
        child<QSpinBox>("clientPort")->setValue(port);
        child<QLineEdit>("areaCode")->setText(areaCode);
    }
};

} // namespace

void TestFirstSteps::shownOnlyOnTheFirstStart()
{
    WizardRig rig;
    QVERIFY(FirstSteps::isFirstStart(rig.defaults));
    QDir().mkpath(rig.folder.filePath(QStringLiteral("config")));
    writeFileIn(rig.folder, QStringLiteral("config/bilhetador.conf"), "");
    QVERIFY(!FirstSteps::isFirstStart(rig.defaults));
    QFile::remove(rig.defaults.filePath);
    QDir().mkpath(rig.folder.filePath(QStringLiteral("dados")));
    writeFileIn(rig.folder, QStringLiteral("dados/Mev.sqlite"), "");
    QVERIFY(!FirstSteps::isFirstStart(rig.defaults));
}

void TestFirstSteps::setsUpANetworkExchangeAndTheSite()
{
    WizardRig rig;
    rig.answerNetwork(17521, QStringLiteral("11"));
    const QString tariffs = writeFileIn(
        rig.folder, QStringLiteral("tarifas.csv"),
        "Classe;Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia\nLOCAL;0,10;30;6;"
        "01/01/2026\n");
    rig.child<QLineEdit>("tariffs")->setText(tariffs);
    static_cast<QDialog *>(rig.wizard.get())->accept();
    QCOMPARE(rig.wizard->result(), int(QDialog::Accepted));

    const AppSettings written = loadSettings(rig.defaults.filePath, RegionalSettings(), true);
    QCOMPARE(written.problems, QStringList());
    QCOMPARE(written.input.kind, InputSettings::Kind::TcpClient);
    QCOMPARE(written.input.network.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(written.input.network.port, quint16(17521));
    QCOMPARE(written.input.layout, QStringLiteral("padrao"));
    QCOMPARE(written.store.pricing.plan.areaCode, QStringLiteral("11"));
    QVERIFY(written.openAtStart);
    CallStore store(rig.defaults.store, uniqueName("check"));
    QCOMPARE(TariffTable(store).tariffs().size(), 1);
}

void TestFirstSteps::testDecodesWhatTheExchangeSends()
{
    WizardRig rig;
    QTcpServer exchange;
    QVERIFY(exchange.listen(QHostAddress::LocalHost, 0));
    connect(&exchange, &QTcpServer::newConnection, &exchange, [&exchange] {
        QTcpSocket *link = exchange.nextPendingConnection();
        link->write(RecordGenerator(9).record() + '\r' + "lixo\r");
    });
    rig.answerNetwork(exchange.serverPort(), {});
    rig.wizard->listen(30);
    QTRY_VERIFY_WITH_TIMEOUT(rig.wizard->testOutput().contains(QStringLiteral("linha 2")), 10'000);
    const QString shown = rig.wizard->testOutput();
    QVERIFY2(shown.contains(QStringLiteral("linha 1: Ramal=\"")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("linha 2: rejeitada")), qPrintable(shown));
    rig.wizard->reject();
    QVERIFY2(rig.wizard->testOutput().contains(QStringLiteral(
                 "Leiaute padrao: 2 linhas; 1 bilhetes, 0 ignoradas, 1 rejeitadas.")),
             qPrintable(rig.wizard->testOutput()));
    QVERIFY(!QFile::exists(rig.defaults.filePath));
}

// An exchange that prints each record once: what the test heard is not heard again, so capture
// must find it in the journal; the exchange then gives capture the records that followed.
void TestFirstSteps::callsHeardInTheTestAreStoredOnce()
{
    WizardRig rig;
    constexpr int kCount = 6;
    // Two a second: "Parar" comes well before the next record is due.
    QProcess exchange;
    exchange.start(QStringLiteral(PABX_SIM),
                   {QStringLiteral("--tcp-listen"), QStringLiteral("127.0.0.1:0"),
                    QStringLiteral("--count"), QString::number(kCount), QStringLiteral("--rate"),
                    QStringLiteral("2"), QStringLiteral("--seed"), QStringLiteral("4")});
    QVERIFY(exchange.waitForReadyRead(10'000));
    rig.answerNetwork(exchange.readLine().trimmed().toUShort(), QStringLiteral("11"));
    QVERIFY2(rig.wizard->findChild<QLabel *>(QStringLiteral("testNote"))
                 ->text()
                 .contains(QStringLiteral("quando a captura começar")),
             "the test page says where what it hears goes");

    rig.wizard->listen(60);
    QTRY_VERIFY_WITH_TIMEOUT(rig.wizard->testOutput().contains(QStringLiteral("linha 2:")), 10'000);
    auto *listen = rig.child<QPushButton>("listen");
    QCOMPARE(listen->text(), QStringLiteral("Parar"));
    listen->click();
    const QString shown = rig.wizard->testOutput();
    QVERIFY2(shown.contains(QStringLiteral("serão gravadas quando a captura começar")),
             qPrintable(shown));
    static_cast<QDialog *>(rig.wizard.get())->accept();
    QCOMPARE(rig.wizard->result(), int(QDialog::Accepted));

    AppSettings written = loadSettings(rig.defaults.filePath, RegionalSettings(), true);
    written.store.database = rig.defaults.store.database;
    QCOMPARE(written.journalDirectory(), rig.defaults.journalDirectory());
    RecordingNotifier notices;
    CaptureSession session(written, notices);
    session.start();
    RecordGenerator generator(4);
    QStringList expected;
    for (int i = 0; i < kCount; ++i)
        expected << storedFormOf(generator.record());
    QTRY_COMPARE_WITH_TIMEOUT(storedCallTimes(session.store()), expected, 15'000);
    QVERIFY(exchange.state() == QProcess::NotRunning || exchange.waitForFinished(10'000));
    QCOMPARE(exchange.exitStatus(), QProcess::NormalExit);
    QCOMPARE(exchange.exitCode(), 0);
    QVERIFY(session.stop());
    QCOMPARE(storedCallTimes(session.store()), expected);
}

void TestFirstSteps::badAnswerWritesNothing()
{
    WizardRig rig;
    rig.answerNetwork(1752, QStringLiteral("1"));
    QString said;
    const auto poll = whenModalShows([&](QWidget *box) {
        said = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text();
        static_cast<QDialog *>(box)->accept();
    });
    static_cast<QDialog *>(rig.wizard.get())->accept();
    QVERIFY2(said.contains(QStringLiteral("[Tariff] areaCode")), qPrintable(said));
    QVERIFY(!QFile::exists(rig.defaults.filePath));
    QVERIFY(rig.wizard->isVisible() || rig.wizard->result() != QDialog::Accepted);
}

QTEST_MAIN(TestFirstSteps)
#include "tst_firststeps.moc"
