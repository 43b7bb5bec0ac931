#include "filefixture.h"
#include "settings/appsettings.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

// The settings file: where it is, what it says, and what a bad value costs.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void filePath();
    void defaultsWithoutFile();
    void readsEveryKey();
    void badValues_data();
    void badValues();
    void unknownKeys();
    void unreadableFiles_data();
    void unreadableFiles();
};

namespace {

QString writeFile(const QTemporaryDir &folder, const QByteArray &text)
{
    return writeFileIn(folder, QStringLiteral("bilhetador.conf"), text);
}

} // namespace

void TestSettings::filePath()
{
    qputenv("XDG_CONFIG_HOME", "/tmp/config-home");
    qunsetenv("BILHETADOR_CONFIG");
    QCOMPARE(settingsFilePath(QString()), "/tmp/config-home/bilhetador/bilhetador.conf");
    qputenv("BILHETADOR_CONFIG", "/etc/bilhetador.conf");
    QCOMPARE(settingsFilePath(QString()), "/etc/bilhetador.conf");
    QCOMPARE(settingsFilePath("/srv/b.conf"), "/srv/b.conf");
    qunsetenv("BILHETADOR_CONFIG");
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    QCOMPARE(settingsFilePath(QString()), QDir::homePath() + "/.config/bilhetador/bilhetador.conf");
    qunsetenv("XDG_CONFIG_HOME");
}

void TestSettings::defaultsWithoutFile()
{
    qputenv("XDG_DATA_HOME", "/tmp/data-home");
    const AppSettings settings = loadSettings("/nonexistent/bilhetador.conf", RegionalSettings());
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(settings.problems, QStringList());
    QCOMPARE(settings.store.driver, "QSQLITE");
    QCOMPARE(settings.store.database, "/tmp/data-home/bilhetador/Mev.sqlite");
    QCOMPARE(settings.port, PortSettings());
    QCOMPARE(settings.port.port, "ttyS0");
    QCOMPARE(settings.port.flowControl, QSerialPort::HardwareControl);
    QVERIFY(!settings.openAtStart);
    QCOMPARE(settings.station, QSysInfo::machineHostName());
}

void TestSettings::readsEveryKey()
{
    QTemporaryDir folder;
    const QString path = writeFile(folder, "[Mev]\n"
                                           "driver=QPSQL\ndatabase=chamadas\nhost=db.local\n"
                                           "port=5433\nuser=bilhetador\n"
                                           "[ComPort]\n"
                                           "port=/dev/ttyUSB0\nbaudRate=19200\ndataBits=7\n"
                                           "stopBits=1.5\nparity=even\nflowControl=none\n"
                                           "openAtStart=true\nstation=central-norte\n"
                                           "[Regional]\n"
                                           "shortDateFormat=yyyy-MM-dd\ndateSeparator=-\n"
                                           "timeSeparator=.\nlongTimeFormat=HH.mm.ss\n");
    const AppSettings settings = loadSettings(path, RegionalSettings());
    QCOMPARE(settings.problems, QStringList());
    QCOMPARE(settings.store.driver, "QPSQL");
    QCOMPARE(settings.store.database, "chamadas");
    QCOMPARE(settings.store.host, "db.local");
    QCOMPARE(settings.store.port, 5433);
    QCOMPARE(settings.store.user, "bilhetador");
    QCOMPARE(settings.port.port, "/dev/ttyUSB0");
    QCOMPARE(settings.port.baudRate, 19200);
    QCOMPARE(settings.port.dataBits, QSerialPort::Data7);
    QCOMPARE(settings.port.stopBits, QSerialPort::OneAndHalfStop);
    QCOMPARE(settings.port.parity, QSerialPort::EvenParity);
    QCOMPARE(settings.port.flowControl, QSerialPort::NoFlowControl);
    QVERIFY(settings.openAtStart);
    QCOMPARE(settings.station, "central-norte");
    QCOMPARE(settings.regional.shortDateFormat, "yyyy-MM-dd");
    QCOMPARE(settings.regional.dateSeparator, QChar(u'-'));
    QCOMPARE(settings.regional.timeSeparator, QChar(u'.'));
    QCOMPARE(settings.regional.longTimeFormat, "HH.mm.ss");
}

void TestSettings::badValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem");

    QTest::newRow("driver") << QByteArray("[Mev]\ndriver=QMYSQL\n")
                            << "[Mev] driver = \"QMYSQL\"; usado o padrão \"QSQLITE\".";
    QTest::newRow("baud rate") << QByteArray("[ComPort]\nbaudRate=rápido\n")
                               << "[ComPort] baudRate = \"rápido\"; usado o padrão \"9600\".";
    QTest::newRow("data bits") << QByteArray("[ComPort]\ndataBits=9\n")
                               << "[ComPort] dataBits = \"9\"; usado o padrão \"8\".";
    QTest::newRow("parity") << QByteArray("[ComPort]\nparity=always\n")
                            << "[ComPort] parity = \"always\"; usado o padrão \"none\".";
    QTest::newRow("open at start") << QByteArray("[ComPort]\nopenAtStart=sim\n")
                                   << "[ComPort] openAtStart = \"sim\"; usado o padrão \"false\".";
    QTest::newRow("separator") << QByteArray("[Regional]\ndateSeparator=//\n")
                               << "[Regional] dateSeparator = \"//\"; usado o padrão \"/\".";
    QTest::newRow("port number") << QByteArray("[Mev]\nport=70000\n")
                                 << "[Mev] port = \"70000\"; usado o padrão \"0\".";
}

void TestSettings::badValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    const QString path = writeFile(folder, text);
    const AppSettings settings = loadSettings(path, RegionalSettings());
    QCOMPARE(settings.problems, QStringList{"Configuração inválida em " + path + ": " + problem});
    // The rest keeps its defaults.
    QCOMPARE(settings.port, PortSettings());
}

void TestSettings::unknownKeys()
{
    QTemporaryDir folder;
    const QString path = writeFile(folder, "[Mev]\npassword=segredo\nminFreeMB=50\n");
    const AppSettings settings = loadSettings(path, RegionalSettings());
    QCOMPARE(settings.problems,
             QStringList{"Chave desconhecida em " + path + ": [Mev] password; ela foi ignorada."});
    QCOMPARE(settings.minimumFreeMB, 50);
    QVERIFY(settings.unreadable.isEmpty());
}

void TestSettings::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("text"); // empty: no file at all
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("reason"); // empty: read with every default
    QTest::newRow("named and missing") << QByteArray() << true << "não existe";
    QTest::newRow("default file missing") << QByteArray() << false << "";
    QTest::newRow("binary") << QByteArray("\x7f"
                                          "ELF\x02\x01\x00\x00garbage",
                                          16)
                            << false << "não é texto";
    QTest::newRow("not key=value")
        << QByteArray("[Mev]\ndriver QPSQL\n") << true << "a linha 2 não é [grupo] nem chave=valor";
    QTest::newRow("a folder") << QByteArray("folder") << true << "é uma pasta";
    QTest::newRow("comments and blanks") << QByteArray("; notas\n\n# mais\n[Mev]\n") << true << "";
}

void TestSettings::unreadableFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, named);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("bilhetador.conf"));
    if (text == "folder")
        QDir().mkpath(path);
    else if (!text.isEmpty())
        path = writeFile(folder, text);
    const AppSettings settings = loadSettings(path, RegionalSettings(), named);
    if (reason.isEmpty()) {
        QCOMPARE(settings.unreadable, QString());
        return;
    }
    QVERIFY2(settings.unreadable.contains(path) && settings.unreadable.contains(reason),
             qPrintable(settings.unreadable));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
