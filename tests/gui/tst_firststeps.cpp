#include "capture/capturesession.h"
#include "filefixture.h"
#include "firststeps.h"
#include "modalanswer.h"
#include "recordgenerator.h"
#include "recordingnotifier.h"
#include "store/tarifftable.h"
#include "storefixture.h"

#include <QAbstractButton>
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
    void cancelAsksFirst_data();
    void cancelAsksFirst();
    void eachPageChecksItsAnswers_data();
    void eachPageChecksItsAnswers();
    void defaultsAreThoseOfTheReadme();
    void fromTheMainWindowEditsTheSettingsFound();
    void settingsThatCannotBeReadAreNotWrittenOver();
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

// Clicks the button of a message box that reads `caption`.
void pressButton(QWidget *box, const char *caption)
{
    for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
        if (button->text() == QString::fromUtf8(caption)) {
            button->click();
            return;
        }
    }
    QFAIL(caption);
}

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
    {
        const auto leave = whenModalShows([](QWidget *box) { pressButton(box, "&Sair"); });
        rig.wizard->show();
        QTest::keyClick(rig.wizard.get(), Qt::Key_Escape);
    }
    QCOMPARE(rig.wizard->result(), int(QDialog::Rejected));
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
    rig.answerNetwork(17520, QStringLiteral("1"));
    QString said;
    const auto poll = whenModalShows([&](QWidget *box) {
        said = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text();
        static_cast<QDialog *>(box)->accept();
    });
    static_cast<QDialog *>(rig.wizard.get())->accept();
    QVERIFY2(said.contains(QStringLiteral("O código de área tem dois dígitos")), qPrintable(said));
    QVERIFY2(!said.contains(u'['), qPrintable(said));
    QVERIFY(!QFile::exists(rig.defaults.filePath));
    QVERIFY(rig.wizard->isVisible() || rig.wizard->result() != QDialog::Accepted);
}

// Esc and "Cancelar" ask before anything is dropped; leaving writes nothing, neither settings nor
// a store, so the next start comes back here.
void TestFirstSteps::cancelAsksFirst_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("answer");
    QTest::newRow("Esc, then go on") << true << "&Continuar configurando";
    QTest::newRow("Cancelar, then go on") << false << "&Continuar configurando";
    QTest::newRow("Esc, then leave") << true << "&Sair";
    QTest::newRow("Cancelar, then leave") << false << "&Sair";
}

void TestFirstSteps::cancelAsksFirst()
{
    QFETCH(bool, escape);
    QFETCH(QString, answer);
    WizardRig rig;
    rig.answerNetwork(17520, QStringLiteral("11"));
    rig.wizard->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.wizard.get()));
    QString asked;
    {
        const auto poll = whenModalShows([&](QWidget *box) {
            asked = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text();
            pressButton(box, answer.toUtf8().constData());
        });
        if (escape)
            QTest::keyClick(rig.wizard.get(), Qt::Key_Escape);
        else
            rig.wizard->button(QWizard::CancelButton)->click();
    }
    QCOMPARE(asked, QStringLiteral("Sair sem configurar o Bilhetador?"));
    const bool left = answer == u"&Sair";
    QCOMPARE(rig.wizard->isVisible(), !left);
    QCOMPARE(rig.wizard->result(), int(QDialog::Rejected));
    QVERIFY(!QFile::exists(rig.defaults.filePath));
    QVERIFY(!QFile::exists(rig.defaults.store.database));
    QVERIFY(FirstSteps::isFirstStart(rig.defaults));
    if (!left) {
        // The answers are still there, and "Concluir" still writes them.
        QCOMPARE(rig.child<QLineEdit>("host")->text(), QStringLiteral("127.0.0.1"));
        static_cast<QDialog *>(rig.wizard.get())->accept();
        QVERIFY(QFile::exists(rig.defaults.filePath));
    }
}

// "Avançar" stays on a page whose answers would not work, saying why in the page's own words.
void TestFirstSteps::eachPageChecksItsAnswers_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("kind"); // the link's kind
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("said"); // empty: the answers go on
    const QString tcp = QStringLiteral("tcp-client");
    const QString server = QStringLiteral("tcp-server");
    QTest::newRow("good answers reach the last page") << 4 << tcp << "areaCode"
                                                      << "47"
                                                      << "";
    QTest::newRow("another exchange without its file") << 0 << tcp << "layout"
                                                       << ""
                                                       << "Escolha o arquivo de leiaute";
    QTest::newRow("a layout file that is not there") << 0 << tcp << "layoutFile"
                                                     << "/nao/existe.conf"
                                                     << "/nao/existe.conf não existe";
    QTest::newRow("a layout file that is not a layout") << 0 << tcp << "layoutFile"
                                                        << "@bad-layout"
                                                        << "O arquivo de leiaute não serve";
    QTest::newRow("a serial port that is not there")
        << 1 << "serial"
        << "serialPort"
        << "/dev/ttyNaoExiste"
        << "A porta /dev/ttyNaoExiste não existe neste computador";
    QTest::newRow("no exchange address") << 1 << tcp << "host"
                                         << ""
                                         << "Escreva o endereço";
    QTest::newRow("an address with a blank") << 1 << tcp << "host"
                                             << "pabx empresa"
                                             << "\"pabx empresa\" não é um endereço";
    QTest::newRow("a name longer than DNS allows")
        << 1 << tcp << "host" << QString(64, u'a') + QStringLiteral(".local")
        << "não é um endereço";
    QTest::newRow("a port of the system's") << 1 << server << "serverPort"
                                            << "80"
                                            << "A porta 80 é reservada ao sistema";
    QTest::newRow("a bad peer") << 1 << server << "allowed"
                                << "192.168.0.10, 192.168.0.300"
                                << "\"192.168.0.300\" não é o endereço de uma central";
    QTest::newRow("a peer range") << 4 << server << "allowed"
                                  << "192.168.0.0/24"
                                  << "";
    QTest::newRow("no folder") << 1 << "folder"
                               << "folder"
                               << ""
                               << "Escolha a pasta";
    QTest::newRow("a folder that is not there") << 1 << "folder"
                                                << "folder"
                                                << "/nao/existe"
                                                << "A pasta /nao/existe não existe";
    QTest::newRow("an area code with a 0") << 3 << tcp << "areaCode"
                                           << "10"
                                           << "O código de área tem dois dígitos";
    QTest::newRow("a tariff spreadsheet of one column") << 3 << tcp << "tariffs"
                                                        << "@bad-tariffs"
                                                        << "tem 1 coluna; são 5";
    QTest::newRow("a users spreadsheet that is not there") << 4 << tcp << "users"
                                                           << "/nao/usuarios.csv"
                                                           << "/nao/usuarios.csv não existe";
}

void TestFirstSteps::eachPageChecksItsAnswers()
{
    QFETCH(int, page);
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, said);
    WizardRig rig;
    rig.answerNetwork(17520, {});
    rig.choose("kind", kind);
    rig.child<QLineEdit>("folder")->setText(rig.folder.path());
    if (value == u"@bad-layout")
        value = writeFileIn(rig.folder, QStringLiteral("ruim.conf"), "[Layout]\nformat=nada\n");
    if (value == u"@bad-tariffs") {
        value = writeFileIn(rig.folder, QStringLiteral("tarifas.csv"),
                            "Classe;Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia\n"
                            "LOCAL\n");
    }
    QWidget *answer = rig.wizard->findChild<QWidget *>(field);
    QVERIFY(answer);
    if (auto *box = qobject_cast<QComboBox *>(answer)) {
        if (box->isEditable())
            box->setEditText(value);
        else
            rig.choose(field.toLatin1().constData(), value);
    } else if (auto *spin = qobject_cast<QSpinBox *>(answer)) {
        spin->setValue(value.toInt());
    } else {
        qobject_cast<QLineEdit *>(answer)->setText(value);
    }
    if (field == u"layoutFile")
        rig.choose("layout", {});
    rig.wizard->show();
    for (int step = 0; step < 5; ++step)
        rig.wizard->next();
    QCOMPARE(rig.wizard->currentId(), page);
    const auto *problem = rig.wizard->currentPage()->findChild<QLabel *>(QStringLiteral("problem"));
    QVERIFY(problem);
    if (said.isEmpty()) {
        QVERIFY2(problem->text().isEmpty(), qPrintable(problem->text()));
        return;
    }
    QVERIFY2(problem->isVisibleTo(rig.wizard.get()) && problem->text().contains(said),
             qPrintable(problem->text()));
    // Said as the page says it, not as the settings file spells it.
    QVERIFY2(!problem->text().contains(u'['), qPrintable(problem->text()));
    QVERIFY(!QFile::exists(rig.defaults.filePath));
}

void TestFirstSteps::defaultsAreThoseOfTheReadme()
{
    // The build tree's share/ stands for the package's /usr/share.
    qputenv("XDG_DATA_DIRS", QByteArray(BUILD_SHARE));
    WizardRig rig;
    QCOMPARE(rig.child<QSpinBox>("clientPort")->value(), 17520);
    QCOMPARE(rig.child<QSpinBox>("serverPort")->value(), 17520);
    const QString example = FirstSteps::exampleTariffs();
    QVERIFY2(QFileInfo(example).isFile(), qPrintable(example));
    bool named = false;
    for (const QLabel *label : rig.wizard->findChildren<QLabel *>())
        named = named || label->text().contains(example);
    QVERIFY2(named, "the site page names the example where it is");
    // The example is a tariff spreadsheet the site page takes.
    rig.child<QLineEdit>("tariffs")->setText(example);
    static_cast<QDialog *>(rig.wizard.get())->accept();
    QCOMPARE(rig.wizard->result(), int(QDialog::Accepted));
    // The line settings in Portuguese, written as the settings file spells them.
    const QList<QComboBox *> serial =
        rig.child<QComboBox>("serialPort")->parentWidget()->findChildren<QComboBox *>();
    QStringList captions;
    for (const QComboBox *box : serial) {
        for (int i = 0; i < box->count(); ++i)
            captions << box->itemText(i);
    }
    QVERIFY2(captions.contains(QStringLiteral("Nenhuma")) &&
                 captions.contains(QStringLiteral("Por hardware (RTS/CTS)")) &&
                 !captions.contains(QStringLiteral("None")) &&
                 !captions.contains(QStringLiteral("Hardware")),
             qPrintable(captions.join(u'|')));
}

// Opened later from the main window, the wizard starts from the file's answers, keeps what it
// does not ask about, leaves the choice to open at start alone, and does not listen to a link
// the window's capture holds.
void TestFirstSteps::fromTheMainWindowEditsTheSettingsFound()
{
    WizardRig rig;
    QDir().mkpath(rig.folder.filePath(QStringLiteral("config")));
    writeFileIn(rig.folder, QStringLiteral("config/bilhetador.conf"),
                "# a comment of the site\n[Input]\nkind=tcp-client\nhost=10.1.2.3\nport=9000\n"
                "[Tariff]\nareaCode=47\n[Privacy]\nmaskDigits=4\n");
    AppSettings settings = loadSettings(rig.defaults.filePath, RegionalSettings(), true);
    settings.store.database = rig.defaults.store.database;
    FirstSteps wizard(settings, FirstSteps::Purpose::Edit);
    const auto child = [&](const char *name) {
        return wizard.findChild<QWidget *>(QLatin1String(name));
    };
    QCOMPARE(static_cast<QComboBox *>(child("kind"))->currentData().toString(),
             QStringLiteral("tcp-client"));
    QCOMPARE(static_cast<QLineEdit *>(child("host"))->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(static_cast<QSpinBox *>(child("clientPort"))->value(), 9000);
    QCOMPARE(static_cast<QLineEdit *>(child("areaCode"))->text(), QStringLiteral("47"));
    QVERIFY(!child("listen")->isEnabled());
    static_cast<QLineEdit *>(child("host"))->setText(QStringLiteral("10.1.2.4"));
    static_cast<QDialog &>(wizard).accept();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QFile file(rig.defaults.filePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QStringLiteral("# a comment of the site")) &&
                 text.contains(QStringLiteral("maskDigits=4")) &&
                 text.contains(QStringLiteral("host=10.1.2.4")) &&
                 !text.contains(QStringLiteral("openAtStart")),
             qPrintable(text));
}

void TestFirstSteps::settingsThatCannotBeReadAreNotWrittenOver()
{
    WizardRig rig;
    // A folder where the file should be: it cannot be read, whoever runs the test.
    QVERIFY(QDir().mkpath(rig.defaults.filePath));
    FirstSteps wizard(rig.defaults, FirstSteps::Purpose::Edit);
    static_cast<QLineEdit *>(wizard.findChild<QWidget *>(QStringLiteral("host")))
        ->setText(QStringLiteral("127.0.0.1"));
    static_cast<QComboBox *>(wizard.findChild<QWidget *>(QStringLiteral("kind")))
        ->setCurrentIndex(1);
    QString said;
    const auto poll = whenModalShows([&](QWidget *box) {
        said = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text();
        static_cast<QDialog *>(box)->accept();
    });
    static_cast<QDialog &>(wizard).accept();
    QVERIFY2(said.contains(QStringLiteral("nada foi gravado")), qPrintable(said));
    QVERIFY(wizard.result() != QDialog::Accepted);
    QVERIFY(QFileInfo(rig.defaults.filePath).isDir());
}

QTEST_MAIN(TestFirstSteps)
#include "tst_firststeps.moc"
