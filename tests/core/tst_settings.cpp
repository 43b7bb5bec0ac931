/*
 * Runs the settings reader and writer on small INI files in temporary folders and checks what
 * comes back. Most tests write a text, hand its path to loadSettings with a default
 * RegionalSettings, and compare the fields and problem texts of the returned AppSettings; two of
 * them take their cases from a table slot. Two others compare the key table from settingsKeys()
 * with the manual and with the labels, and the last two edit a file through SettingsFile and look
 * at what is left on disk. Environment variables belong to the whole process, so the tests that
 * set them unset them again.
 */
#include "common/failure.h"
#include "filefixture.h"
#include "fulldisk.h"
#include "settings/appsettings.h"
#include "settings/keyvalues.h"
#include "settings/settingsfile.h"
#include "settings/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

// The settings file: where it is, what it says, and what a bad value costs.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared, and a slot whose name ends in _data supplies
    // the rows for the slot with the same name before the ending. Renaming one of such a pair
    // means renaming the other.
    void filePath();
    void defaultsWithoutFile();
    void readsEveryKey();
    void readsInputAndAlarm();
    void badValues_data();
    void badValues();
    void unknownKeys();
    void unreadableFiles_data();
    void unreadableFiles();
    void everyKeyIsInTheManual();
    void everyKeyHasALabel();
    void fileChangedKeepsWhatItDoesNotTouch();
    void fullDiskKeepsTheFile();
};

namespace {

// Every text goes under the same name in the folder, so a test that calls this twice has to load
// the first file before it writes the second.
QString writeFile(const QTemporaryDir &folder, const QByteArray &text)
{
    return writeFileIn(folder, QStringLiteral("bilhetador.conf"), text);
}

} // namespace

void TestSettings::filePath()
{
    // The checks climb from the weakest source to the strongest: XDG_CONFIG_HOME, then
    // BILHETADOR_CONFIG, then the argument. BILHETADOR_CONFIG is unset first because a value
    // inherited from the shell would hide the XDG case.
    qputenv("XDG_CONFIG_HOME", "/tmp/config-home");
    qunsetenv("BILHETADOR_CONFIG");
    QCOMPARE(settingsFilePath(QString()), "/tmp/config-home/bilhetador/bilhetador.conf");
    qputenv("BILHETADOR_CONFIG", "/etc/bilhetador.conf");
    QCOMPARE(settingsFilePath(QString()), "/etc/bilhetador.conf");
    // Both variables are still set here, which is what shows that a path given as the argument
    // wins over them.
    QCOMPARE(settingsFilePath("/srv/b.conf"), "/srv/b.conf");
    qunsetenv("BILHETADOR_CONFIG");
    // A relative XDG path counts as no path at all, so the result falls back to .config in the
    // home folder. BILHETADOR_CONFIG must be gone by now, or it would answer instead.
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    QCOMPARE(settingsFilePath(QString()), QDir::homePath() + "/.config/bilhetador/bilhetador.conf");
    qunsetenv("XDG_CONFIG_HOME");
}

// A missing file is no problem as long as loadSettings is not told that someone named it;
// unreadableFiles covers the other case.
void TestSettings::defaultsWithoutFile()
{
    // The default database path takes XDG_DATA_HOME during the load, so the variable is needed
    // only around that call. It is unset before the first comparison because a failing QCOMPARE
    // returns from the test at once.
    qputenv("XDG_DATA_HOME", "/tmp/data-home");
    const AppSettings settings = loadSettings("/nonexistent/bilhetador.conf", RegionalSettings());
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(settings.problems, QStringList());
    QCOMPARE(settings.store.driver, "QSQLITE");
    QCOMPARE(settings.store.database, "/tmp/data-home/bilhetador/Mev.sqlite");
    // The whole serial group is compared with a default PortSettings; the port and flow control
    // are then spelt out, since comparing defaults with defaults would not notice a default that
    // changed.
    QCOMPARE(settings.input.serial, PortSettings());
    QCOMPARE(settings.input.serial.port, "ttyS0");
    QCOMPARE(settings.input.serial.flowControl, QSerialPort::HardwareControl);
    QVERIFY(!settings.openAtStart);
    QCOMPARE(settings.station, QSysInfo::machineHostName());
}

// Values are chosen away from the defaults, such as 19200 against 9600 baud and 7 data bits
// against 8, so a key that was accepted but never stored would fail. The key port stands in both
// [Mev] and [ComPort] and has to reach two different fields.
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
    QCOMPARE(settings.input.serial.port, "/dev/ttyUSB0");
    QCOMPARE(settings.input.serial.baudRate, 19200);
    QCOMPARE(settings.input.serial.dataBits, QSerialPort::Data7);
    QCOMPARE(settings.input.serial.stopBits, QSerialPort::OneAndHalfStop);
    QCOMPARE(settings.input.serial.parity, QSerialPort::EvenParity);
    QCOMPARE(settings.input.serial.flowControl, QSerialPort::NoFlowControl);
    QVERIFY(settings.openAtStart);
    QCOMPARE(settings.station, "central-norte");
    QCOMPARE(settings.regional.shortDateFormat, "yyyy-MM-dd");
    QCOMPARE(settings.regional.dateSeparator, QChar(u'-'));
    QCOMPARE(settings.regional.timeSeparator, QChar(u'.'));
    QCOMPARE(settings.regional.longTimeFormat, "HH.mm.ss");
}

void TestSettings::readsInputAndAlarm()
{
    QTemporaryDir folder;
    const QString path = writeFile(folder, "[Input]\n"
                                           "kind=tcp-server\nhost=192.168.0.10\nport=1752\n"
                                           "allowed=192.168.0.0/24, 10.1.2.3, ::1\n"
                                           "layout=panasonic-smdr\nloginPrompt=login:\n"
                                           "user=smdr\npasswordFile=/etc/bilhetador/senha\n"
                                           "[Alarm]\n"
                                           "silenceMinutes=30\nhours=22:00-06:00\ndays=1-5,7\n"
                                           "command=/usr/local/bin/avisa\n"
                                           "stationSilenceMinutes=5\n");
    const AppSettings settings = loadSettings(path, RegionalSettings());
    QCOMPARE(settings.problems, QStringList());
    QCOMPARE(settings.input.kind, InputSettings::Kind::TcpServer);
    QCOMPARE(settings.input.layout, "panasonic-smdr");
    const NetworkSettings &network = settings.input.network;
    QCOMPARE(network.role, NetworkSettings::Role::Server);
    QCOMPARE(network.host, "192.168.0.10");
    QCOMPARE(network.port, 1752);
    // One range and two single addresses, split at the commas, with the blanks after them dropped.
    QCOMPARE(network.allowed.size(), 3);
    QVERIFY(network.admits(QHostAddress("192.168.0.77")));
    // A socket that listens on IPv6 and IPv4 together reports an IPv4 peer in this mapped form, so
    // it has to match the plain entry 10.1.2.3.
    QVERIFY(network.admits(QHostAddress("::ffff:10.1.2.3")));
    QVERIFY(network.admits(QHostAddress::LocalHostIPv6));
    QVERIFY(!network.admits(QHostAddress("192.168.1.1")));
    // The list names ::1 but not 127.0.0.1. Once a list is given, this machine's IPv4 loopback
    // address gets no exception.
    QVERIFY(!network.admits(QHostAddress::LocalHost));
    QCOMPARE(network.loginPrompt, "login:");
    QCOMPARE(network.user, "smdr");
    QCOMPARE(network.passwordFile, "/etc/bilhetador/senha");
    QCOMPARE(settings.alarm.silenceMinutes, 30);
    // Hours are kept as minutes since midnight, here 1320 and 360. A start later than the end is
    // valid and stands for a span that crosses midnight.
    QCOMPARE(settings.alarm.fromMinute, 22 * 60);
    QCOMPARE(settings.alarm.toMinute, 6 * 60);
    // The value 1-5,7 is opened into single days; day 6 is in neither part and stays out.
    QCOMPARE(settings.alarm.days, (QList<int>{1, 2, 3, 4, 5, 7}));
    QCOMPARE(settings.alarm.command, "/usr/local/bin/avisa");
    QCOMPARE(settings.alarm.mailTo, QStringList());
    QCOMPARE(settings.alarm.stationSilenceMinutes, 5);
    // A fresh AppSettings still says 15, so the 5 above can only have come from the file.
    QCOMPARE(AppSettings().alarm.stationSilenceMinutes, 15);

    // The second file fills the groups the first left out. It also holds the accepted side of two
    // rules from badValues_data: security=none passes because the mail host is localhost, and the
    // http webhook passes because it points at 127.0.0.1.
    const AppSettings mailing = loadSettings(
        writeFile(folder,
                  "[Mail]\nhost=localhost\nport=2525\nsecurity=none\nfrom=pabx@example.com\n"
                  "[Alarm]\nmailTo=ti@example.com, gerente@example.com\n"
                  "[Fraud]\nnightClasses=LDI,VC3\nnightHours=22:00-06:00\nnightDays=7\n"
                  "burstCalls=5\nburstMinutes=10\nprefixes=0900, 0500\n"
                  "[Web]\nhosts=ligacoes.empresa.com.br, 192.0.2.7\nsessionHours=8\n"
                  "apiRequestsPerMinute=30\nexportDays=30\n"
                  "trustedProxies=127.0.0.1, 10.0.0.0/8\nrequireTotp=Gestor\n"
                  "metrics=true\nmetricsFrom=192.0.2.0/24\n"
                  "[Webhook]\nurl=http://127.0.0.1:8080/chamadas\nsecretFile=/etc/bilhetador/"
                  "webhook\nevents=Avisos\n"),
        RegionalSettings());
    QCOMPARE(mailing.problems, QStringList());
    QVERIFY(mailing.mail.configured());
    QCOMPARE(mailing.webhook.url, "http://127.0.0.1:8080/chamadas");
    QCOMPARE(mailing.webhook.secretFile, "/etc/bilhetador/webhook");
    // The file says Avisos with a capital, while the default is written chamadas,avisos, so case
    // does not matter here. Naming one kind of event switches the other off.
    QVERIFY(mailing.webhook.sendsAlerts());
    QVERIFY(!mailing.webhook.sendsCalls());
    QCOMPARE(mailing.mail.security, MailSettings::Security::None);
    QCOMPARE(mailing.mail.port, 2525);
    QCOMPARE(mailing.alarm.mailTo, (QStringList{"ti@example.com", "gerente@example.com"}));
    QCOMPARE(mailing.fraud.nightClasses, (QStringList{"LDI", "VC3"}));
    QCOMPARE(mailing.fraud.nightFromMinute, 22 * 60);
    QCOMPARE(mailing.fraud.nightDays, QList<int>{7});
    QCOMPARE(mailing.fraud.burstCalls, 5);
    QCOMPARE(mailing.fraud.prefixes, (QStringList{"0900", "0500"}));
    QCOMPARE(mailing.web.hosts, (QStringList{"ligacoes.empresa.com.br", "192.0.2.7"}));
    QCOMPARE(mailing.web.sessionHours, 8);
    QCOMPARE(mailing.web.requireTotp, WebSettings::RequireTotp::Gestor);
    QCOMPARE(mailing.web.apiRequestsPerMinute, 30);
    QCOMPARE(mailing.web.exportDays, 30);
    // A single address is stored as a range of full length, 32 bits for IPv4, so one list of pairs
    // serves both hosts and ranges.
    QCOMPARE(mailing.web.trustedProxies,
             (QList<QPair<QHostAddress, int>>{{QHostAddress("127.0.0.1"), 32},
                                              {QHostAddress("10.0.0.0"), 8}}));
    QVERIFY(mailing.web.metrics);
    // The given ranges replace the loopback ones, not add to them.
    QCOMPARE(mailing.web.metricsFrom,
             (QList<QPair<QHostAddress, int>>{{QHostAddress("192.0.2.0"), 24}}));
    const AppSettings directory = loadSettings(
        writeFile(folder, "[Web]\nldapUrl=ldaps://diretorio.empresa.com.br\n"
                          "ldapBindDn=uid={login}, ou=Setor de Vendas, dc=empresa\n"
                          "ldapDepartmentBase=ou=setores,dc=empresa\nldapTimeoutSeconds=3\n"),
        RegionalSettings());
    QCOMPARE(directory.problems, QStringList());
    // Blanks after the commas between the parts of the DN are dropped, but those inside "Setor de
    // Vendas" stay. The {login} marker is kept as text at this stage.
    QCOMPARE(directory.web.directory.bindDn, "uid={login},ou=Setor de Vendas,dc=empresa");
    QCOMPARE(directory.web.directory.departmentBase, "ou=setores,dc=empresa");
    QCOMPARE(directory.web.directory.timeoutSeconds, 3);
    // Without [Input] allowed a server lets in only this machine.
    QVERIFY(NetworkSettings().admits(QHostAddress::LocalHost));
    QVERIFY(!NetworkSettings().admits(QHostAddress("192.168.0.77")));
}

// Each row pairs a file text with the one problem it must cause, without the leading words and
// path that badValues puts in front. The problems come in three kinds: a value replaced by its
// default, a list that loses one entry, and an input that could not be opened as configured. A row
// must leave the serial settings at their defaults, since badValues compares those too.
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
    // TCP ports end at 65535, so 70000 is a number but not a port.
    QTest::newRow("port number") << QByteArray("[Mev]\nport=70000\n")
                                 << "[Mev] port = \"70000\"; usado o padrão \"0\".";
    QTest::newRow("input kind") << QByteArray("[Input]\nkind=udp\n")
                                << "[Input] kind = \"udp\"; usado o padrão \"serial\".";
    QTest::newRow("alarm hours") << QByteArray("[Alarm]\nhours=8h-18h\n")
                                 << "[Alarm] hours = \"8h-18h\"; usado o padrão \"00:00-24:00\".";
    // Days count from 1 to 7, so both ends of this range lie outside.
    QTest::newRow("alarm days") << QByteArray("[Alarm]\ndays=0-8\n")
                                << "[Alarm] days = \"0-8\"; usado o padrão \"1-7\".";
    // A fraction is refused although it is a number; this key takes whole minutes.
    QTest::newRow("station silence") << QByteArray("[Alarm]\nstationSilenceMinutes=0.5\n")
                                     << "[Alarm] stationSilenceMinutes = \"0.5\"; usado o padrão "
                                        "\"15\".";
    // Mail and call records go out in the clear only to a server on this machine.
    QTest::newRow("mail in the clear")
        << QByteArray("[Mail]\nhost=smtp.example.com\nsecurity=none\n")
        << "[Mail] security = \"none\"; usado o padrão \"starttls\".";
    // Only the bad entry is dropped and named, and the message mentions no default, unlike a key
    // that falls back as a whole.
    QTest::newRow("mail address")
        << QByteArray("[Alarm]\nmailTo=ti@example.com,ti\n")
        << "[Alarm] mailTo: \"ti\" não é um endereço de e-mail; ficou de fora.";
    // Call records go to a webhook in the clear only on this machine.
    QTest::newRow("webhook in the clear")
        << QByteArray("[Webhook]\nurl=http://receptor.example.com/chamadas\n")
        << "[Webhook] url = \"http://receptor.example.com/chamadas\"; usado o padrão \"\".";
    QTest::newRow("webhook scheme")
        << QByteArray("[Webhook]\nurl=ftp://127.0.0.1/x\n")
        << "[Webhook] url = \"ftp://127.0.0.1/x\"; usado o padrão \"\".";
    QTest::newRow("webhook events")
        << QByteArray("[Webhook]\nevents=chamadas,faturas\n")
        << "[Webhook] events = \"chamadas,faturas\"; usado o padrão \"chamadas,avisos\".";
    QTest::newRow("night hours") << QByteArray("[Fraud]\nnightHours=22h\n")
                                 << "[Fraud] nightHours = \"22h\"; usado o padrão \"20:00-07:00\".";
    // A class or prefix the rules could never match would quietly turn them off.
    QTest::newRow("night class") << QByteArray("[Fraud]\nnightClasses=LDI,LDX\n")
                                 << "[Fraud] nightClasses = \"LDI,LDX\"; usado o padrão \"LDI\".";
    // The second prefix ends in two letters O, not zeros. One bad entry gives up the whole list
    // here, the valid 0900 included.
    QTest::newRow("prefix with a letter")
        << QByteArray("[Fraud]\nprefixes=0900,09OO\n")
        << "[Fraud] prefixes = \"0900,09OO\"; usado o padrão \"\".";
    // Day 6 is valid but 8 is not, and the range is refused as a whole rather than cut short.
    QTest::newRow("night days") << QByteArray("[Fraud]\nnightDays=6-8\n")
                                << "[Fraud] nightDays = \"6-8\"; usado o padrão \"6-7\".";
    // The message quotes the first 200 characters and then gives the full length, which keeps a
    // damaged file from producing a problem text as long as the value itself.
    QTest::newRow("a long value") << QByteArray("[ComPort]\nbaudRate=") + QByteArray(120000, '9') +
                                         "\n"
                                  << "[ComPort] baudRate = \"" + QString(200, u'9') +
                                         "...\" (120000 caracteres); usado o padrão \"9600\".";
    // The valid range before the bad name causes no message of its own, so the entries are judged
    // one by one.
    QTest::newRow("allowed peer") << QByteArray("[Input]\nallowed=10.0.0.0/8,central\n")
                                  << "[Input] allowed: \"central\" não é um endereço nem uma "
                                     "faixa (endereço/prefixo); ficou de fora.";
    QTest::newRow("trusted proxy") << QByteArray("[Web]\ntrustedProxies=proxy, 127.0.0.1\n")
                                   << "[Web] trustedProxies: \"proxy\" não é um endereço nem uma "
                                      "faixa (endereço/prefixo); ficou de fora.";
    QTest::newRow("metrics peer") << QByteArray("[Web]\nmetricsFrom=prometheus\n")
                                  << "[Web] metricsFrom: \"prometheus\" não é um endereço nem "
                                     "uma faixa (endereço/prefixo); ficou de fora.";
    QTest::newRow("metrics") << QByteArray("[Web]\nmetrics=sim\n")
                             << "[Web] metrics = \"sim\"; usado o padrão \"false\".";
    QTest::newRow("callback hours") << QByteArray("[Calls]\ncallbackHours=0\n")
                                    << "[Calls] callbackHours = \"0\"; usado o padrão \"24\".";
    QTest::newRow("session hours") << QByteArray("[Web]\nsessionHours=0\n")
                                   << "[Web] sessionHours = \"0\"; usado o padrão \"12\".";
    // A misspelt rule is said, not quietly taken for "nobody".
    QTest::newRow("required TOTP") << QByteArray("[Web]\nrequireTotp=admin\n")
                                   << "[Web] requireTotp = \"admin\"; usado o padrão \"\".";
    QTest::newRow("api requests") << QByteArray("[Web]\napiRequestsPerMinute=0\n")
                                  << "[Web] apiRequestsPerMinute = \"0\"; usado o padrão \"120\".";
    QTest::newRow("export days") << QByteArray("[Web]\nexportDays=0\n")
                                 << "[Web] exportDays = \"0\"; usado o padrão \"7\".";
    // A password must never go to a directory in the clear, nor every login to one DN.
    QTest::newRow("directory without TLS") << QByteArray("[Web]\nldapUrl=http://diretorio\n")
                                           << "[Web] ldapUrl = \"http://diretorio\"; usado o "
                                              "padrão \"\".";
    QTest::newRow("a second directory, in the clear")
        << QByteArray("[Web]\nldapUrl=ldaps://a ldap://b\n")
        << "[Web] ldapUrl = \"ldaps://a ldap://b\"; usado o padrão \"\".";
    QTest::newRow("bind DN without the login")
        << QByteArray("[Web]\nldapBindDn=uid=ana,dc=empresa\n")
        << "[Web] ldapBindDn = \"uid=ana,dc=empresa\"; usado o padrão \"\".";
    // A link that could not be opened is told when the file is read, in the dialogs' words.
    QTest::newRow("client without host") << QByteArray("[Input]\nkind=tcp-client\nport=1752\n")
                                         << "Informe o endereço da central ([Input] host).";
    QTest::newRow("server on a name")
        << QByteArray("[Input]\nkind=tcp-server\nhost=central\nport=1752\n")
        << "\"central\" não é um endereço IP ([Input] host).";
    // Only the port is asked for, so a server may leave host empty where the client row above may
    // not.
    QTest::newRow("network without port")
        << QByteArray("[Input]\nkind=tcp-server\n") << "Informe a porta TCP ([Input] port).";
    QTest::newRow("missing folder")
        << QByteArray("[Input]\nkind=folder\nfolder=/nao/existe/bilhetes\n")
        << "A pasta /nao/existe/bilhetes não existe ([Input] folder).";
}

void TestSettings::badValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    const QString path = writeFile(folder, text);
    const AppSettings settings = loadSettings(path, RegionalSettings());
    // The list is compared whole, so a row fails when nothing is reported and also when a second
    // problem comes along. The path is added here because each row gets its own temporary folder.
    QCOMPARE(settings.problems, QStringList{"Configuração inválida em " + path + ": " + problem});
    // The rest keeps its defaults.
    QCOMPARE(settings.input.serial, PortSettings());
}

void TestSettings::unknownKeys()
{
    QTemporaryDir folder;
    // The unknown key comes first, so the check of minFreeMB also shows that reading goes on after
    // it.
    const QString path = writeFile(folder, "[Mev]\npassword=segredo\nminFreeMB=50\n");
    const AppSettings settings = loadSettings(path, RegionalSettings());
    // The message names the key but not its value, so a password typed here by mistake is not
    // repeated in the problem text.
    QCOMPARE(settings.problems,
             QStringList{"Chave desconhecida em " + path + ": [Mev] password; ela foi ignorada."});
    QCOMPARE(settings.minimumFreeMB, 50);
    // Unknown keys go to problems; unreadable is for a file that could not be used as a whole.
    QVERIFY(settings.unreadable.isEmpty());
}

// The column named becomes the third argument of loadSettings and decides how a missing file
// counts: an error if someone asked for that path, plain defaults if not.
void TestSettings::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("text"); // empty: no file at all
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("reason"); // empty: read with every default
    QTest::newRow("named and missing") << QByteArray() << true << "não existe";
    QTest::newRow("default file missing") << QByteArray() << false << "";
    // The literal is split after \x7f because a hex escape swallows every hex digit that follows,
    // and the E of ELF is one. The length is given because the NUL bytes inside would otherwise
    // end the array early; 16 is the 15 bytes written plus the terminating NUL.
    QTest::newRow("binary") << QByteArray("\x7f"
                                          "ELF\x02\x01\x00\x00garbage",
                                          16)
                            << false << "não é texto";
    // The second line has no equals sign, and the message counts lines from 1.
    QTest::newRow("not key=value")
        << QByteArray("[Mev]\ndriver QPSQL\n") << true << "a linha 2 não é [grupo] nem chave=valor";
    // This text is a marker, not file content: unreadableFiles makes a directory when it sees it.
    QTest::newRow("a folder") << QByteArray("folder") << true << "é uma pasta";
    // Both comment signs, blank lines and a group without keys are accepted.
    QTest::newRow("comments and blanks") << QByteArray("; notas\n\n# mais\n[Mev]\n") << true << "";
}

void TestSettings::unreadableFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, named);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("bilhetador.conf"));
    // The directory takes the very name of the settings file, so the path exists but cannot be
    // read as one.
    if (text == "folder")
        QDir().mkpath(path);
    else if (!text.isEmpty())
        path = writeFile(folder, text);
    const AppSettings settings = loadSettings(path, RegionalSettings(), named);
    // Rows without a reason must leave here, because the check below wants the path inside the
    // message and theirs is empty.
    if (reason.isEmpty()) {
        QCOMPARE(settings.unreadable, QString());
        return;
    }
    QVERIFY2(settings.unreadable.contains(path) && settings.unreadable.contains(reason),
             qPrintable(settings.unreadable));
}

void TestSettings::everyKeyIsInTheManual()
{
    // The manual's settings table: | `[Group]` | `key`, `key` | default |; an empty group cell
    // goes on with the group above.
    QFile manual(QStringLiteral(BILHETADOR_SOURCE_DIR "/docs/manual/configuracoes.md"));
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(manual.readAll()).split(u'\n');
    const qsizetype header = lines.indexOf(QStringLiteral("| grupo | chave | padrão |"));
    QVERIFY(header >= 0);
    QSet<QString> documented;
    QString group;
    // Matches a name in backticks, with or without square brackets, and captures the letters
    // alone. A key with a digit or an underscore would not match and would be reported as
    // undocumented.
    static const QRegularExpression name(QStringLiteral("`\\[?([A-Za-z]+)\\]?`"));
    // Adding 2 steps over the header and the rule line under it. The table ends at the first line
    // that does not begin with a bar.
    for (qsizetype row = header + 2; row < lines.size() && lines[row].startsWith(u'|'); ++row) {
        // A row begins with a bar, so cell 0 is empty, the group is in cell 1 and the keys are in
        // cell 2. With `[Mev]` and then `driver`, `port`, the set gains Mev/driver and Mev/port.
        // Using value() gives an empty string when a row is too short, where an index would be out
        // of range.
        const QStringList cells = lines[row].split(u'|');
        if (const auto match = name.match(cells.value(1)); match.hasMatch())
            group = match.captured(1);
        for (auto key = name.globalMatch(cells.value(2)); key.hasNext();)
            documented.insert(group + u'/' + key.next().captured(1));
    }
    QSet<QString> keys;
    for (const SettingsKey &key : settingsKeys())
        keys.insert(key.path());
    // The difference is taken both ways: first names the manual has and the program does not, then
    // keys the manual leaves out. Comparing with an empty set makes a failure print the names.
    QCOMPARE(documented - keys, QSet<QString>());
    QCOMPARE(keys - documented, QSet<QString>());
}

// The settings window names each key in Portuguese; the INI name is shown only beside it.
void TestSettings::everyKeyHasALabel()
{
    // The names are collected before comparing, so one run shows all the keys that lack a label
    // instead of stopping at the first.
    QStringList unlabelled;
    for (const SettingsKey &key : settingsKeys()) {
        if (key.label.isEmpty())
            unlabelled << key.path();
    }
    QCOMPARE(unlabelled, QStringList());
    // A key added without one is named by the first words of its meaning.
    const SettingsKey added{QStringLiteral("Calls"), QStringLiteral("callbackHours"),
                            QStringLiteral("24"),
                            QStringLiteral("horas em que uma chamada perdida conta como "
                                           "devolvida (0: nunca)"),
                            [](SettingsReader &, const QString &, AppSettings &) {}};
    // The meaning is cut before the parenthesis and its first letter is raised, so "(0: nunca)"
    // does not reach the label.
    QCOMPARE(keyLabel(added),
             QStringLiteral("Horas em que uma chamada perdida conta como devolvida"));
}

// A program changes keys of a file a person wrote: the comments, the order and the keys it does
// not know stay; a value with characters the reader treats specially reads back as it was.
void TestSettings::fileChangedKeepsWhatItDoesNotTouch()
{
    QTemporaryDir folder;
    // The first line ends in CR LF and the others in LF; the comparison after the save expects LF
    // throughout.
    const QString path = writeFile(folder, "; central da recepção\r\n[Input]\nkind=serial\n"
                                           "# o leiaute novo\nlayout=padrao\n\n[Futuro]\nnovo=1\n");
    SettingsFile file(path);
    file.load();
    QCOMPARE(file.value(QStringLiteral("Input"), QStringLiteral("layout")),
             QStringLiteral("padrao"));
    // A key that is not in the file gives nullopt rather than an empty string.
    QCOMPARE(file.value(QStringLiteral("Input"), QStringLiteral("host")), std::nullopt);
    // An existing key is changed on its own line, while host and port are new and go to the end of
    // [Input], before the blank line that precedes [Futuro].
    file.setValue(QStringLiteral("Input"), QStringLiteral("kind"), QStringLiteral("tcp-client"));
    file.setValue(QStringLiteral("Input"), QStringLiteral("host"), QStringLiteral("10.0.0.5"));
    file.setValue(QStringLiteral("Input"), QStringLiteral("port"), QStringLiteral("1752"));
    // An empty value takes the line out. The comment that stood above it stays and ends up over
    // host.
    file.setValue(QStringLiteral("Input"), QStringLiteral("layout"), QString());
    // Quotes, a semicolon, a comma, an equals sign and a backslash in one value. How they are
    // written is left open: the text check below stops at "command=", and loading the file again
    // decides whether the value survived.
    const QString command = QStringLiteral("/usr/bin/avisa \"central\" parada; ver 1,2 = \\fim");
    // The file has no [Alarm] yet, so the group is added at the end after a blank line.
    file.setValue(QStringLiteral("Alarm"), QStringLiteral("command"), command);
    // The check reads the text as the program would, and names the file itself.
    QCOMPARE(
        file.problems(),
        QStringList{QStringLiteral("Chave desconhecida em %1: [Futuro] novo; ela foi ignorada.")
                        .arg(path)});
    file.save();

    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    QVERIFY2(
        text.startsWith(QStringLiteral("; central da recepção\n[Input]\nkind=tcp-client\n"
                                       "# o leiaute novo\nhost=10.0.0.5\nport=1752\n\n[Futuro]\n"
                                       "novo=1\n\n[Alarm]\ncommand=")),
        qPrintable(text));
    const AppSettings read = loadSettings(path, RegionalSettings());
    QCOMPARE(read.input.kind, InputSettings::Kind::TcpClient);
    QCOMPARE(read.input.network.host, QStringLiteral("10.0.0.5"));
    // The layout line was removed above, so this is now the default, which happens to equal the
    // value the file had.
    QCOMPARE(read.input.layout, QStringLiteral("padrao"));
    QCOMPARE(read.alarm.command, command);
    // A line break would write a line of the value's own making: refused, the text as it was.
    const QString before = file.text();
    // Written as it stands, this value would open a [Mev] group and set its host to outro.
    QVERIFY_THROWS_EXCEPTION(Failure,
                             file.setValue(QStringLiteral("Input"), QStringLiteral("loginPrompt"),
                                           QStringLiteral("login:\n[Mev]\nhost=outro")));
    QCOMPARE(file.text(), before);
}

// A file written on a disk that has filled: the writer says so, and the file that was there
// stays as it was rather than be replaced by an empty one.
void TestSettings::fullDiskKeepsTheFile()
{
    QTemporaryDir folder;
    const FullDisk disk(folder.filePath(QStringLiteral("small")));
    // A machine where the small disk cannot be set up gives a reason here, and the test is skipped
    // rather than failed.
    if (!disk.refused().isEmpty())
        QSKIP(qPrintable(disk.refused()));
    const QByteArray before = "[Input]\nkind=tcp-client\nhost=10.0.0.5\n";
    QFile settings(disk.filePath(QStringLiteral("bilhetador.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly) && settings.write(before) == before.size());
    // Closing flushes the text while there is still room. Were it left in the QFile buffer until
    // after fill(), the original itself could not be written.
    settings.close();
    disk.fill();

    SettingsFile file(settings.fileName());
    file.load();
    // This changes only the text held in memory, so the full disk is first met in save().
    file.setValue(QStringLiteral("Input"), QStringLiteral("host"), QStringLiteral("10.0.0.6"));
    QVERIFY_THROWS_EXCEPTION(Failure, file.save());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    // The bytes are read back from the disk, since the SettingsFile object already holds the new
    // host.
    QCOMPARE(settings.readAll(), before);
}

// The guiless main starts a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
