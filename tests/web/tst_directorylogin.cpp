/*
 * Checks DirectoryLogin first alone and then behind Portal, with a slapd filled from fixed entries
 * as the directory and a silent socket as the one that hangs. initTestCase() starts that slapd and
 * writes the service account's password file; settings() builds the configuration from both, so it
 * must run first. The tests then change single fields of that configuration to break one thing at
 * a time. None of them writes to the directory, so they do not depend on each other's order.
 */
#include "directorylogin.h"
#include "httpserver.h"
#include "portal.h"
#include "slapdfixture.h"
#include "store/audittrail.h"
#include "storefixture.h"

#include <future>
#include <netinet/in.h>
#include <QRegularExpression>
#include <QTest>
#include <sys/socket.h>
#include <unistd.h>

// Logging in to the portal against a real directory (Debian's slapd, started here over TLS):
// the role and departments come from its groups, a login cannot change the DN or the filter it
// is put in, an unverified certificate, an empty password and a directory that is down or
// hangs let no one in, and the portal audits it all as it does its own users' logins.
class TestDirectoryLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void escapesTheLogin_data();
    void escapesTheLogin();
    void rolesComeFromTheGroups_data();
    void rolesComeFromTheGroups();
    void certificateIsVerified_data();
    void certificateIsVerified();
    void unreachableDirectoryLetsNoOneIn_data();
    void unreachableDirectoryLetsNoOneIn();
    void portalAuditsDirectoryLogins();

private:
    // Modes: "bind" and "starttls" put the login in a DN template, "search" looks it up with the
    // service account. "starttls" alone uses the plain URL.
    DirectorySettings settings(const QString &mode) const;

    SlapdFixture m_slapd;
    QString m_servicePasswordFile;
};

namespace {

// LDIF: a blank line ends an entry, and a parent comes before its children. The memberships make
// the cases: bruno is in two role groups and two departments, gil manages without a department,
// dora is in no group, and carla also exists in the portal's store, with another password.
// Changing a member changes the expected rows below.
const QByteArray kEntries = R"(dn: dc=empresa,dc=br
objectClass: dcObject
objectClass: organization
o: Empresa
dc: empresa

dn: ou=pessoas,dc=empresa,dc=br
objectClass: organizationalUnit
ou: pessoas

dn: ou=grupos,dc=empresa,dc=br
objectClass: organizationalUnit
ou: grupos

dn: ou=setores,ou=grupos,dc=empresa,dc=br
objectClass: organizationalUnit
ou: setores

dn: cn=portal,dc=empresa,dc=br
objectClass: person
cn: portal
sn: portal
userPassword: senha do portal

dn: uid=ana,ou=pessoas,dc=empresa,dc=br
objectClass: inetOrgPerson
uid: ana
cn: Ana Lima
sn: Lima
mail: ana@empresa.com.br
userPassword: senha da ana

dn: uid=bruno,ou=pessoas,dc=empresa,dc=br
objectClass: inetOrgPerson
uid: bruno
cn: Bruno Reis
sn: Reis
userPassword: senha do bruno

dn: uid=carlos,ou=pessoas,dc=empresa,dc=br
objectClass: inetOrgPerson
uid: carlos
cn: Carlos Dias
sn: Dias
telephoneNumber: 2001
telephoneNumber: 2002
userPassword: senha do carlos

dn: uid=dora,ou=pessoas,dc=empresa,dc=br
objectClass: inetOrgPerson
uid: dora
cn: Dora Melo
sn: Melo
userPassword: senha da dora

dn: uid=gil,ou=pessoas,dc=empresa,dc=br
objectClass: inetOrgPerson
uid: gil
cn: Gil Souza
sn: Souza
userPassword: senha do gil

dn: uid=carla,ou=pessoas,dc=empresa,dc=br
objectClass: inetOrgPerson
uid: carla
cn: Carla do diretório
sn: Carla
userPassword: outra senha

dn: cn=administradores,ou=grupos,dc=empresa,dc=br
objectClass: groupOfNames
cn: administradores
member: uid=ana,ou=pessoas,dc=empresa,dc=br

dn: cn=gestores,ou=grupos,dc=empresa,dc=br
objectClass: groupOfNames
cn: gestores
member: uid=bruno,ou=pessoas,dc=empresa,dc=br
member: uid=gil,ou=pessoas,dc=empresa,dc=br

dn: cn=usuarios,ou=grupos,dc=empresa,dc=br
objectClass: groupOfNames
cn: usuarios
member: uid=carlos,ou=pessoas,dc=empresa,dc=br
member: uid=bruno,ou=pessoas,dc=empresa,dc=br
member: uid=carla,ou=pessoas,dc=empresa,dc=br

dn: cn=Vendas,ou=setores,ou=grupos,dc=empresa,dc=br
objectClass: groupOfNames
cn: Vendas
member: uid=bruno,ou=pessoas,dc=empresa,dc=br

dn: cn=Compras,ou=setores,ou=grupos,dc=empresa,dc=br
objectClass: groupOfNames
cn: Compras
member: uid=bruno,ou=pessoas,dc=empresa,dc=br
member: uid=carlos,ou=pessoas,dc=empresa,dc=br
)";

// A port that takes connections and never answers them: a directory that hangs.
class MuteServer
{
public:
    // Nothing ever calls accept(): the kernel completes the connections by itself and keeps them
    // in the listen backlog, so a client connects and then waits for bytes that never come.
    MuteServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind() takes whichever one is free; getsockname() then
        // writes the real one back into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size);
        ::listen(m_socket, 16);
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~MuteServer() { ::close(m_socket); }
    quint16 port = 0;

private:
    int m_socket = -1;
};

// The outcome, or none when it did not come within a bound far past any timeout.
std::optional<DirectoryLogin::Outcome> within(std::future<DirectoryLogin::Outcome> &pending)
{
    // get() alone would block for as long as the login does, so the wait comes first. The bound is
    // 120 seconds against the 2 that settings() allows, which leaves a slow machine plenty of
    // room.
    if (pending.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
        return std::nullopt;
    // A future gives its result once: after this, `pending` is no longer valid and must not be
    // waited on again.
    return pending.get();
}

} // namespace

void TestDirectoryLogin::initTestCase()
{
    // Skipping here skips the whole class, the escaping tests included, though they need no
    // directory.
    if (SlapdFixture::slapd().isEmpty())
        QSKIP("slapd não está instalado (apt-get install slapd): sem diretório para testar");
    QVERIFY2(m_slapd.start(kEntries), qPrintable(m_slapd.problem));
    m_servicePasswordFile = m_slapd.path(QStringLiteral("senha-do-portal"));
    QFile password(m_servicePasswordFile);
    QVERIFY(password.open(QIODevice::WriteOnly));
    // The entry's userPassword has no line end, so the "search" rows pass only if the newline is
    // not taken as part of the password. The bytes are flushed at the latest when `password` goes
    // out of scope, before a test uses the file.
    password.write("senha do portal\n");
    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

DirectorySettings TestDirectoryLogin::settings(const QString &mode) const
{
    DirectorySettings directory;
    directory.url = mode == u"starttls" ? m_slapd.plainUrl() : m_slapd.tlsUrl();
    directory.caFile = m_slapd.path(QStringLiteral("ca.pem"));
    // Only one way of finding the user is filled in: a search base with its service account, or a
    // DN template. The other's fields keep their defaults.
    if (mode == u"search") {
        directory.searchBase = QStringLiteral("ou=pessoas,dc=empresa,dc=br");
        directory.serviceDn = QStringLiteral("cn=portal,dc=empresa,dc=br");
        directory.servicePasswordFile = m_servicePasswordFile;
    } else {
        directory.bindDn = QStringLiteral("uid={login},ou=pessoas,dc=empresa,dc=br");
    }
    directory.adminGroup = QStringLiteral("cn=administradores,ou=grupos,dc=empresa,dc=br");
    directory.managerGroup = QStringLiteral("cn=gestores,ou=grupos,dc=empresa,dc=br");
    directory.userGroup = QStringLiteral("cn=usuarios,ou=grupos,dc=empresa,dc=br");
    // A branch of its own below ou=grupos: the groups in it name departments (Compras, Vendas),
    // while the three DNs above give roles.
    directory.departmentBase = QStringLiteral("ou=setores,ou=grupos,dc=empresa,dc=br");
    // Short, so that the hanging cases end soon, yet longer than the 300 ms after which one of
    // them expects its logins to be still stuck.
    directory.timeoutSeconds = 2;
    return directory;
}

void TestDirectoryLogin::escapesTheLogin_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("inDn");
    QTest::addColumn<QString>("inFilter");
    QTest::newRow("plain") << "ana"
                           << "ana"
                           << "ana";
    // Unescaped, the template would become uid=ana,ou=pessoas,ou=pessoas,dc=empresa,dc=br, a DN
    // with one more level. In a filter the comma and the equals sign mean nothing special, so they
    // stay.
    QTest::newRow("another entry's DN") << "ana,ou=pessoas"
                                        << "ana\\2cou\\3dpessoas"
                                        << "ana,ou=pessoas";
    // Put raw into (uid=...), this would close the condition and open a second one. The filter
    // form escapes the asterisks and parentheses, and the DN form only the equals sign. The
    // comparison is exact, so the case of the hex digits counts: lower in DNs, upper in filters.
    QTest::newRow("a filter of its own") << "*)(uid=*"
                                         << "*)(uid\\3d*"
                                         << "\\2A\\29\\28uid=\\2A";
    QTest::newRow("DN's specials") << "a+b\"c\\d<e>f;g"
                                   << "a\\2bb\\22c\\5cd\\3ce\\3ef\\3bg"
                                   << "a+b\"c\\5Cd<e>f;g";
    // In a DN, # is special only at the start and a space only at either end, so the space between
    // # and a stays as it is.
    QTest::newRow("spaces and # at the ends") << "# a "
                                              << "\\23 a\\20"
                                              << "# a ";
    // A filter's value may escape any byte; libldap escapes all past ASCII.
    QTest::newRow("accents") << "joão"
                             << "joão"
                             << "jo\\C3\\A3o";
}

void TestDirectoryLogin::escapesTheLogin()
{
    QFETCH(QString, login);
    QFETCH(QString, inDn);
    QFETCH(QString, inFilter);
    QCOMPARE(DirectoryLogin::escapedDnValue(login), inDn);
    QCOMPARE(DirectoryLogin::escapedFilterValue(login), inFilter);
}

void TestDirectoryLogin::rolesComeFromTheGroups_data()
{
    QTest::addColumn<QString>("mode"); // bind: the DN template; search: the service account
    QTest::addColumn<QString>("login");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("role"); // empty: refused
    // Sorted, as the test sorts what it gets. Only a manager is expected to have any: carlos is a
    // member of Compras, yet as a plain user his list is empty.
    QTest::addColumn<QStringList>("setores");
    QTest::addColumn<QStringList>("ramais");
    // Each case runs in all three modes, 33 rows in all, since a refusal in one way of finding the
    // user proves nothing about the others.
    for (const QString &mode :
         {QStringLiteral("bind"), QStringLiteral("search"), QStringLiteral("starttls")}) {
        // Hands back a pointer because QTestData cannot be copied and a lambda's plain auto return
        // would drop the reference. The mode is already streamed in, so each use adds the other
        // five columns, in the order they were declared.
        const auto row = [&](const char *name) {
            return &(QTest::addRow("%s, %s", qPrintable(mode), name) << mode);
        };
        *row("administrator") << "ana" << QByteArray("senha da ana") << "administrador"
                              << QStringList() << QStringList();
        // The highest role wins: bruno is in the users' group too.
        *row("manager, departments from the groups")
            << "bruno" << QByteArray("senha do bruno") << "gestor"
            << QStringList{"Compras", "Vendas"} << QStringList();
        *row("user, extensions from the entry")
            << "carlos" << QByteArray("senha do carlos") << "usuario" << QStringList()
            << QStringList{"2001", "2002"};
        *row("login in capitals is the same person")
            << "ANA" << QByteArray("senha da ana") << "administrador" << QStringList()
            << QStringList();
        *row("wrong password") << "ana" << QByteArray("senha do bruno") << QString()
                               << QStringList() << QStringList();
        // An empty password is an anonymous bind, which the directory takes.
        *row("empty password") << "ana" << QByteArray() << QString() << QStringList()
                               << QStringList();
        *row("in no group of the portal")
            << "dora" << QByteArray("senha da dora") << QString() << QStringList() << QStringList();
        *row("manager without a department")
            << "gil" << QByteArray("senha do gil") << QString() << QStringList() << QStringList();
        *row("unknown login") << "zeca" << QByteArray("senha da ana") << QString() << QStringList()
                              << QStringList();
        // Unescaped, the filter (uid=an*) finds ana, whose password then logs "an*" in.
        *row("wildcard login") << "an*" << QByteArray("senha da ana") << QString() << QStringList()
                               << QStringList();
        *row("login naming another DN") << "ana,ou=pessoas" << QByteArray("senha da ana")
                                        << QString() << QStringList() << QStringList();
    }
}

void TestDirectoryLogin::rolesComeFromTheGroups()
{
    QFETCH(QString, mode);
    QFETCH(QString, login);
    QFETCH(QByteArray, password);
    QFETCH(QString, role);
    QFETCH(QStringList, setores);
    QFETCH(QStringList, ramais);
    DirectoryLogin directory(settings(mode));
    const DirectoryLogin::Outcome outcome = directory.authenticate(login, password);
    // Checked before anything else: a directory that could not be reached also gives no user, and
    // would make the refused rows pass for the wrong reason.
    QVERIFY2(!outcome.unavailable, qPrintable(outcome.why));
    if (role.isEmpty()) {
        QVERIFY(!outcome.user);
        QVERIFY(outcome.why.startsWith(QStringLiteral("diretório: ")));
        return;
    }
    QVERIFY2(outcome.user, qPrintable(outcome.why));
    QCOMPARE(PortalUser::roleName(outcome.user->papel), role);
    // The name comes back in lower case however it was typed: "ANA" gives "ana".
    QCOMPARE(outcome.user->login, login.toLower());
    // Sorted first, so that the order in which the directory returns the groups does not matter.
    // The extensions below are compared unsorted, in the order the entry lists them.
    QStringList got = outcome.user->setores;
    got.sort();
    QCOMPARE(got, setores);
    QCOMPARE(outcome.user->ramais, ramais);
}

void TestDirectoryLogin::certificateIsVerified_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("ldaps") << "bind";
    QTest::newRow("StartTLS") << "starttls";
}

// A directory whose certificate no trusted authority signed may be anyone's: nobody's password
// is sent to it.
void TestDirectoryLogin::certificateIsVerified()
{
    QFETCH(QString, mode);
    DirectorySettings other = settings(mode);
    other.caFile = m_slapd.path(QStringLiteral("server.pem")); // not the authority that signed it
    // A well-formed, self-signed certificate unrelated to slapd's authority, so that what fails is
    // the check of the signature and not the reading of a missing or broken file.
    const QString otherCa = m_slapd.path(QStringLiteral("outra-ca.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "2", "-subj", "/CN=Outra", "-keyout",
                   m_slapd.path(QStringLiteral("outra-ca.key")), "-out", otherCa});
    // waitForFinished() is also false when openssl could not be started, so its absence fails here
    // and is not mistaken for a rejected certificate.
    QVERIFY(openssl.waitForFinished(60'000) && openssl.exitCode() == 0);
    other.caFile = otherCa;
    const DirectoryLogin::Outcome outcome =
        DirectoryLogin(other).authenticate(QStringLiteral("ana"), "senha da ana");
    // The login and password are right, as the administrator row shows, so the certificate is all
    // that stands in the way. The outcome must be "unavailable" and not a refusal, which would
    // blame the password.
    QVERIFY(!outcome.user);
    QVERIFY2(outcome.unavailable, qPrintable(outcome.why));
}

void TestDirectoryLogin::unreachableDirectoryLetsNoOneIn_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("hangs"); // accepts and never answers; else refuses connections
    QTest::newRow("ldaps, down") << "ldaps" << false;
    QTest::newRow("ldaps, hanging in the handshake") << "ldaps" << true;
    QTest::newRow("StartTLS, hanging") << "ldap" << true;
}

// Whatever the directory does, a login ends within its timeout, refused; and a directory that
// hangs holds no more than a few of the portal's workers.
void TestDirectoryLogin::unreachableDirectoryLetsNoOneIn()
{
    QFETCH(QString, scheme);
    QFETCH(bool, hangs);
    MuteServer mute;
    // When nothing is to hang, the port is one just found free, so that connections to it are
    // refused.
    const quint16 port = hangs ? mute.port : SlapdFixture::freePort();
    DirectorySettings unreachable = settings(QStringLiteral("bind"));
    unreachable.url = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
    DirectoryLogin directory(unreachable);
    // Declared after `mute` and `directory`, so destroyed before them. The destructor of a future
    // from std::async waits for its thread, so a check that fails and returns early leaves no
    // login using a destroyed object.
    std::vector<std::future<DirectoryLogin::Outcome>> pending;
    // As many logins as may be in the directory at once, each on its own thread, so that together
    // they take every place.
    for (int each = 0; each < DirectoryLogin::kAtOnce; ++each) {
        pending.push_back(std::async(std::launch::async, [&] {
            return directory.authenticate(QStringLiteral("ana"), "senha da ana");
        }));
    }
    // Only when hanging: refused connections fail quickly and free their places, so there would be
    // nothing to be busy with.
    if (hangs) {
        // The logins above are stuck in the directory; one more is not kept waiting.
        QTest::qWait(300);
        // After 300 ms the logins have had time to start and are still well short of their 2
        // second timeout, so this one finds no place left.
        const DirectoryLogin::Outcome busy =
            directory.authenticate(QStringLiteral("bruno"), "senha do bruno");
        QVERIFY(!busy.user);
        QVERIFY(busy.unavailable);
    }
    for (auto &each : pending) {
        const std::optional<DirectoryLogin::Outcome> outcome = within(each);
        QVERIFY2(outcome, "a login waited on the directory past every timeout");
        QVERIFY(!outcome->user);
        QVERIFY2(outcome->unavailable, qPrintable(outcome->why));
    }
}

// Through the portal: a directory login opens a session and is audited like a password's; a
// wrong one is audited with why; a login the portal holds is never taken from the directory.
void TestDirectoryLogin::portalAuditsDirectoryLogins()
{
    TemporaryStore fixture;
    fixture.store->open();
    PortalUser carla;
    carla.login = QStringLiteral("carla");
    carla.papel = PortalUser::Role::Gestor;
    carla.setores = {QStringLiteral("Vendas")};
    // This password differs from the one carla has in the directory, so each of the two attempts
    // below shows which side was asked.
    PortalUsers(*fixture.store).add(carla, "senha da carla");
    AppSettings appSettings;
    appSettings.store = fixture.config;
    appSettings.web.directory = settings(QStringLiteral("search"));
    Portal portal(appSettings, false);
    // Logs in as a browser does: a GET fetches the form with its token, then a POST sends that
    // token back both as a cookie and as a field, with an origin that matches the host. Each call
    // starts over with a new page, and gives the POST's status: 303 when let in, 401 when refused.
    const auto logIn = [&](const QString &login, const QString &password) {
        HttpRequest form;
        form.method = QStringLiteral("GET");
        form.path = QStringLiteral("/entrar");
        form.host = QStringLiteral("127.0.0.1");
        form.peer = QStringLiteral("127.0.0.1");
        const HttpResponse page = portal.handle(form);
        const QString token = QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""))
                                  .match(QString::fromUtf8(page.body))
                                  .captured(1);
        HttpRequest sent = form;
        sent.method = QStringLiteral("POST");
        sent.origin = QStringLiteral("http://127.0.0.1");
        sent.cookies.insert(QStringLiteral("bilhetador_entrada"), token);
        sent.form = {{QStringLiteral("csrf"), token},
                     {QStringLiteral("login"), login},
                     {QStringLiteral("senha"), password}};
        return portal.handle(sent).status;
    };
    QCOMPARE(logIn(QStringLiteral("bruno"), QStringLiteral("senha do bruno")), 303);
    QCOMPARE(logIn(QStringLiteral("bruno"), QStringLiteral("senha errada")), 401);
    // The directory would accept this password for carla. The refusal shows that a login found in
    // the store is settled there, even when its password is wrong.
    QCOMPARE(logIn(QStringLiteral("carla"), QStringLiteral("outra senha")), 401);
    QCOMPARE(logIn(QStringLiteral("carla"), QStringLiteral("senha da carla")), 303);
    QStringList seen;
    // The rows come newest first, so prepending puts them in the order of the attempts. Asking for
    // 20 when four are expected also catches any extra entry.
    for (const AuditTrail::Row &row : AuditTrail(*fixture.store).latest(20))
        seen.prepend(row.entry.login + u' ' + row.entry.acao + u' ' + row.entry.detalhes);
    // The refused bruno carries the directory's reason, while the refused carla has no details,
    // hence the space at the end of that line. The scopes differ by source too: bruno's
    // departments come from the directory's groups, carla's from the store.
    QCOMPARE(seen, (QStringList{"bruno entrada escopo=setores=Compras,Vendas; ramais=; senhas=",
                                "bruno entrada recusada diretório: senha errada",
                                "carla entrada recusada ",
                                "carla entrada escopo=setores=Vendas; "
                                "ramais=; senhas="}));
}

QTEST_MAIN(TestDirectoryLogin)
#include "tst_directorylogin.moc"
