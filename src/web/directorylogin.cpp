/*
 * Checks a login and password against an LDAP directory and turns the person's groups into a role
 * with its departments or extensions. authenticate() turns away malformed input and logins beyond
 * the limit, then checked() opens one Connection, secures it, binds, reads the person's entry and
 * asks about the groups. secure() has to run before the first bind. Directory steps that fail
 * throw DirectoryError, which authenticate() turns into a refused Outcome, while bad settings
 * throw Failure from the constructor. Logins running at once share the settings, the service
 * password and the counter m_checking; each has a Connection of its own.
 */
#include "directorylogin.h"

#include "common/failure.h"
#include "common/privatefiles.h"

#include <condition_variable>
#include <csignal>
#include <ldap.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>

namespace {

// Why a step failed, as the audit keeps it.
class DirectoryError
{
public:
    DirectoryError(QString why, bool unavailable) : why(std::move(why)), unavailable(unavailable) {}
    QString why;
    // Tells a directory that could not do its part from a person it turned down; it is passed on
    // as Outcome::unavailable.
    bool unavailable;
};

// Codes that speak of the server or the link, not of the person. Other codes given to fail() still
// end the login, but with unavailable false.
bool unreachable(int code)
{
    return code == LDAP_SERVER_DOWN || code == LDAP_TIMEOUT || code == LDAP_CONNECT_ERROR ||
           code == LDAP_UNAVAILABLE || code == LDAP_BUSY || code == LDAP_TIMELIMIT_EXCEEDED ||
           code == LDAP_LOCAL_ERROR;
}

// Always throws, so callers need no return after it; the last path of isMember() relies on that.
// Step "bind" with LDAP_SERVER_DOWN gives "bind: " and libldap's text for the code, with
// unavailable true.
[[noreturn]] void fail(const QString &step, int code)
{
    throw DirectoryError(
        QStringLiteral("%1: %2").arg(step, QString::fromUtf8(ldap_err2string(code))),
        unreachable(code));
}

// One connection, for one login.
class Connection
{
public:
    // Only prepares the handle: libldap connects at the first operation, so the options set here
    // are in force by then. The watchdog's time also starts here and runs across all the steps of
    // the login, not afresh for each.
    Connection(const DirectorySettings &settings)
    {
        const QByteArray url = settings.url.toUtf8();
        if (const int code = ldap_initialize(&m_ldap, url.constData()); code != LDAP_SUCCESS)
            fail(QStringLiteral("endereço do diretório"), code);
        const int version = LDAP_VERSION3;
        ldap_set_option(m_ldap, LDAP_OPT_PROTOCOL_VERSION, &version);
        // Referrals are not followed, so the login stays with the server named in the settings.
        ldap_set_option(m_ldap, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
        // Connecting, the TLS handshake and every answer are each waited on this long at most.
        const timeval timeout{settings.timeoutSeconds, 0};
        ldap_set_option(m_ldap, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
        ldap_set_option(m_ldap, LDAP_OPT_TIMEOUT, &timeout);
        m_timeout = timeout;
        // libldap waits on a TLS handshake without end: past the deadline the socket is shut
        // down under it, which ends whatever it waits on.
        m_watch.lc_add = [](LDAP *, Sockbuf *buffer, LDAPURLDesc *, sockaddr *, ldap_conncb *self) {
            auto *connection = static_cast<Connection *>(self->lc_arg);
            const std::lock_guard guard(connection->m_socketLock);
            // Runs once the socket is connected and before TLS starts on it, so the watchdog can
            // cut a handshake that hangs. Returning 0 lets libldap go on.
            ber_sockbuf_ctrl(buffer, LBER_SB_OPT_GET_FD, &connection->m_socket);
            return 0;
        };
        m_watch.lc_del = [](LDAP *, Sockbuf *, ldap_conncb *self) {
            auto *connection = static_cast<Connection *>(self->lc_arg);
            const std::lock_guard guard(connection->m_socketLock);
            // Forgotten before libldap closes the descriptor: its number may soon belong to
            // another socket of the portal, which the watchdog must not shut down.
            connection->m_socket = -1;
        };
        // libldap keeps a pointer to m_watch and, through it, to this object: neither may move or
        // go before the unbind.
        m_watch.lc_arg = this;
        ldap_set_option(m_ldap, LDAP_OPT_CONNECT_CB, &m_watch);
        m_watchdog = std::jthread([this, allowed = std::chrono::seconds(settings.timeoutSeconds)](
                                      const std::stop_token &stop) {
            std::mutex waiting;
            std::unique_lock lock(waiting);
            // Ends at the deadline or as soon as the destructor asks for a stop; the predicate
            // stays false, so a spurious wake goes back to waiting.
            std::condition_variable_any().wait_for(lock, stop, allowed, [] { return false; });
            const std::lock_guard guard(m_socketLock);
            // Shut down and not closed: libldap still owns the descriptor, and its blocked read or
            // write now returns with an error.
            if (!stop.stop_requested() && m_socket >= 0)
                ::shutdown(m_socket, SHUT_RDWR);
        });
        const int demand = LDAP_OPT_X_TLS_HARD;
        ldap_set_option(m_ldap, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
        const int oldest = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2;
        ldap_set_option(m_ldap, LDAP_OPT_X_TLS_PROTOCOL_MIN, &oldest);
        if (!settings.caFile.isEmpty()) {
            const QByteArray ca = settings.caFile.toLocal8Bit();
            ldap_set_option(m_ldap, LDAP_OPT_X_TLS_CACERTFILE, ca.constData());
        }
        // The new context is built from the TLS options set so far, so this call has to stay after
        // them; 0 asks for a client's context.
        const int server = 0;
        if (const int code = ldap_set_option(m_ldap, LDAP_OPT_X_TLS_NEWCTX, &server);
            code != LDAP_OPT_SUCCESS)
            fail(QStringLiteral("TLS"), code);
        m_plain = settings.url.startsWith(QStringLiteral("ldap://"), Qt::CaseInsensitive);
    }

    // ldap:// is spoken only after StartTLS: no password goes in the clear.
    void secure()
    {
        if (!m_plain)
            return;
        if (const int code = ldap_start_tls_s(m_ldap, nullptr, nullptr); code != LDAP_SUCCESS)
            fail(QStringLiteral("StartTLS"), code);
    }
    // The stop wakes the watchdog at once, so a quick login does not sit out the timeout. The
    // unbind may still call lc_del, which uses m_watch and m_socketLock; they are destroyed only
    // after this body.
    ~Connection()
    {
        m_watchdog.request_stop();
        m_watchdog.join();
        if (m_ldap)
            ldap_unbind_ext_s(m_ldap, nullptr, nullptr);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Whether the password is the DN's; throws when the directory did not say.
    bool bind(const QString &dn, const QByteArray &password)
    {
        const QByteArray who = dn.toUtf8();
        berval secret{ber_len_t(password.size()), const_cast<char *>(password.constData())};
        // A bind replaces the connection's identity: searches and compares that follow run as this
        // DN. The password goes with its length, so a zero byte does not cut it short.
        const int code = ldap_sasl_bind_s(m_ldap, who.constData(), LDAP_SASL_SIMPLE, &secret,
                                          nullptr, nullptr, nullptr);
        // These are answers about the person. A DN built from a mistyped login may name nobody or
        // not parse, which is a refusal and not a fault of the directory.
        if (code == LDAP_INVALID_CREDENTIALS || code == LDAP_INVALID_DN_SYNTAX ||
            code == LDAP_NO_SUCH_OBJECT || code == LDAP_INAPPROPRIATE_AUTH)
            return false;
        if (code != LDAP_SUCCESS)
            fail(QStringLiteral("bind"), code);
        return true;
    }

    struct Entry
    {
        QString dn;
        // An attribute the object lacks has no key here, so readers must allow for an empty list.
        QHash<QString, QStringList> values; // by attribute, lower case
    };

    // Asks for at most `most` entries, or sets no limit when it is 0. A base that does not exist
    // gives an empty list. With `most` 2 and three matches, two entries arrive with
    // LDAP_SIZELIMIT_EXCEEDED and the list returned has three items, the last one empty.
    QList<Entry> search(const QString &base, int scope, const QString &filter,
                        const QStringList &attributes, int most)
    {
        const QByteArray baseText = base.toUtf8();
        const QByteArray filterText = filter.toUtf8();
        std::vector<QByteArray> names;
        std::vector<char *> list;
        for (const QString &attribute : attributes)
            names.push_back(attribute.toUtf8());
        // The pointers lead into `names`, which must stay unchanged until the search returns;
        // libldap reads the list up to the null pointer.
        for (QByteArray &name : names)
            list.push_back(name.data());
        list.push_back(nullptr);
        timeval timeout = m_timeout;
        LDAPMessage *answer = nullptr;
        const int code =
            ldap_search_ext_s(m_ldap, baseText.constData(), scope, filterText.constData(),
                              list.data(), 0, nullptr, nullptr, &timeout, most, &answer);
        // Held before the code is looked at, so the answer is freed on each way out, throws
        // included.
        const std::unique_ptr<LDAPMessage, decltype(&ldap_msgfree)> held(answer, ldap_msgfree);
        if (code == LDAP_NO_SUCH_OBJECT)
            return {};
        if (code != LDAP_SUCCESS && code != LDAP_SIZELIMIT_EXCEEDED)
            fail(QStringLiteral("busca em %1").arg(base), code);
        QList<Entry> entries;
        for (LDAPMessage *each = ldap_first_entry(m_ldap, answer); each;
             each = ldap_next_entry(m_ldap, each)) {
            Entry entry;
            char *dn = ldap_get_dn(m_ldap, each);
            entry.dn = QString::fromUtf8(dn);
            ldap_memfree(dn);
            for (const QString &attribute : attributes) {
                const QByteArray name = attribute.toUtf8();
                berval **found = ldap_get_values_len(m_ldap, each, name.constData());
                for (berval **value = found; value && *value; ++value)
                    entry.values[attribute.toLower()].append(
                        QString::fromUtf8((*value)->bv_val, qsizetype((*value)->bv_len)));
                ldap_value_free_len(found);
            }
            entries.append(entry);
        }
        if (code == LDAP_SIZELIMIT_EXCEEDED)
            entries.append(Entry{}); // more than asked for: the caller sees too many
        return entries;
    }

    // Whether the group lists the DN as a member; a group that does not exist has none.
    bool isMember(const QString &group, const QString &attribute, const QString &dn)
    {
        // A role whose group is not set is given to no one, without asking the directory.
        if (group.isEmpty())
            return false;
        const QByteArray groupText = group.toUtf8();
        const QByteArray attributeText = attribute.toUtf8();
        QByteArray member = dn.toUtf8();
        berval value{ber_len_t(member.size()), member.data()};
        // The directory does the comparing, by its own matching rules for the attribute, and a
        // large group need not be fetched.
        const int code = ldap_compare_ext_s(m_ldap, groupText.constData(),
                                            attributeText.constData(), &value, nullptr, nullptr);
        if (code == LDAP_COMPARE_TRUE)
            return true;
        if (code == LDAP_COMPARE_FALSE || code == LDAP_NO_SUCH_OBJECT ||
            code == LDAP_NO_SUCH_ATTRIBUTE || code == LDAP_UNDEFINED_TYPE)
            return false;
        fail(QStringLiteral("grupo %1").arg(group), code);
    }

private:
    LDAP *m_ldap = nullptr;
    timeval m_timeout{};
    bool m_plain = false;
    ldap_conncb m_watch{};
    // Guards m_socket, which libldap's callbacks write while the watchdog reads it from its own
    // thread; -1 means no open socket.
    std::mutex m_socketLock;
    int m_socket = -1;
    std::jthread m_watchdog;
};

// Gives way to the escaped login wherever it stands in bindDn or searchFilter: "(uid={login})"
// with login "ana" becomes "(uid=ana)".
const QString kLoginMark = QStringLiteral("{login}");

// libldap writes with write(): to a directory that went away, or a socket cut at the deadline,
// that raises SIGPIPE, which would end the portal. This thread holds it back for a while and
// then drops the one it raised.
class QuietPipes
{
public:
    QuietPipes()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already waiting was not raised in this scope, so the destructor must leave it
        // pending.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before);
    }
    ~QuietPipes()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            // The zero timeout takes the signal without waiting. This must come before the old
            // mask returns, or the signal would be delivered at that moment.
            const timespec none{0, 0};
            sigtimedwait(&m_pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    QuietPipes(const QuietPipes &) = delete;
    QuietPipes &operator=(const QuietPipes &) = delete;

private:
    sigset_t m_pipe{};
    sigset_t m_before{};
    bool m_wasPending = false;
};

// A counter held for a scope.
class Holding
{
public:
    explicit Holding(std::atomic<int> &counter) : m_counter(counter) { ++m_counter; }
    ~Holding() { --m_counter; }
    Holding(const Holding &) = delete;
    Holding &operator=(const Holding &) = delete;

private:
    std::atomic<int> &m_counter;
};

} // namespace

DirectoryLogin::DirectoryLogin(const DirectorySettings &settings) : m_settings(settings)
{
    const auto problem = [](const QString &what) {
        throw Failure(QStringLiteral("[Web] ldapUrl: %1").arg(what));
    };
    // libldap takes a list of addresses split by spaces or commas, so both are refused to keep it
    // to one.
    const QString scheme = m_settings.url.section(QStringLiteral("://"), 0, 0).toLower();
    if ((scheme != u"ldaps" && scheme != u"ldap") || m_settings.url.contains(u' ') ||
        m_settings.url.contains(u','))
        problem(QStringLiteral("um só endereço ldaps:// ou ldap:// (com StartTLS)"));
    // One way of finding the person is enough; when both are set, checked() goes by the search.
    if (m_settings.bindDn.isEmpty() && m_settings.searchBase.isEmpty())
        problem(QStringLiteral("falta ldapBindDn ou ldapSearchBase, que dizem como achar a "
                               "pessoa"));
    if (!m_settings.searchBase.isEmpty() &&
        (m_settings.serviceDn.isEmpty() || m_settings.servicePasswordFile.isEmpty()))
        problem(QStringLiteral("ldapSearchBase pede ldapServiceDn e ldapServicePasswordFile"));
    if (m_settings.adminGroup.isEmpty() && m_settings.managerGroup.isEmpty() &&
        m_settings.userGroup.isEmpty())
        problem(QStringLiteral("nenhum grupo dá um papel: ldapAdminGroup, ldapManagerGroup ou "
                               "ldapUserGroup"));
    if (!m_settings.managerGroup.isEmpty() && m_settings.departmentBase.isEmpty())
        problem(QStringLiteral("ldapManagerGroup pede ldapDepartmentBase, de onde vêm os setores"));
    // Trimming keeps a line end left in the file from counting as part of the password.
    if (!m_settings.servicePasswordFile.isEmpty())
        m_servicePassword = readPasswordFile(m_settings.servicePasswordFile).trimmed();
}

DirectoryLogin::Outcome DirectoryLogin::authenticate(const QString &login,
                                                     const QByteArray &password)
{
    // An empty password binds anonymously, which a directory accepts: it proves nothing.
    if (password.isEmpty())
        return {std::nullopt, QStringLiteral("diretório: senha vazia"), false};
    if (login.isEmpty() || login.size() > kLongestLogin ||
        std::any_of(login.cbegin(), login.cend(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return {std::nullopt, QStringLiteral("diretório: login malformado"), false};
    // Counted first, compared after: with two logins running, a third sees 3, is turned away, and
    // gives its count back on leaving. Comparing first would let two arrivals both take the last
    // place.
    const Holding holding(m_checking);
    if (m_checking > kAtOnce)
        return {std::nullopt, QStringLiteral("diretório: entradas demais ao mesmo tempo"), true};
    // Declared out here so that it still holds while the Connection inside checked() is destroyed,
    // as its unbind writes to the socket too.
    const QuietPipes quiet;
    try {
        return checked(login, password);
    } catch (const DirectoryError &error) {
        return {std::nullopt, QStringLiteral("diretório: %1").arg(error.why), error.unavailable};
    }
}

// Each branch must prove the password by a bind before a user is built. It leaves the DN in
// `person` and the connection bound as whoever reads the groups: the service account after a
// search, otherwise the person.
DirectoryLogin::Outcome DirectoryLogin::checked(const QString &login, const QByteArray &password)
{
    const QString extensions = m_settings.extensionAttribute;
    const QStringList attributes{QStringLiteral("cn"), QStringLiteral("displayName"),
                                 QStringLiteral("mail"), extensions};
    Connection directory(m_settings);
    directory.secure();
    Connection::Entry person;
    if (!m_settings.searchBase.isEmpty()) {
        // A refused service account is no fault of the person, so it is reported as unavailable.
        if (!directory.bind(m_settings.serviceDn, m_servicePassword))
            throw DirectoryError(QStringLiteral("a conta de serviço foi recusada"), true);
        QString filter = m_settings.searchFilter;
        filter.replace(kLoginMark, escapedFilterValue(login));
        // Two are asked for so that one match can be told from several; only a single match is
        // taken.
        const QList<Connection::Entry> found =
            directory.search(m_settings.searchBase, LDAP_SCOPE_SUBTREE, filter, attributes, 2);
        if (found.size() != 1)
            return {std::nullopt,
                    found.isEmpty() ? QStringLiteral("diretório: login desconhecido")
                                    : QStringLiteral("diretório: login ambíguo"),
                    false};
        person = found.first();
        if (!directory.bind(person.dn, password))
            return {std::nullopt, QStringLiteral("diretório: senha errada"), false};
        // The groups are read as the service account, which may read them all.
        if (!directory.bind(m_settings.serviceDn, m_servicePassword))
            throw DirectoryError(QStringLiteral("a conta de serviço foi recusada"), true);
    } else {
        QString dn = m_settings.bindDn;
        dn.replace(kLoginMark, escapedDnValue(login));
        if (!directory.bind(dn, password))
            return {std::nullopt, QStringLiteral("diretório: senha errada"), false};
        const QList<Connection::Entry> found =
            directory.search(dn, LDAP_SCOPE_BASE, QStringLiteral("(objectClass=*)"), attributes, 1);
        // The bind has already proved the password, so an entry that cannot be found by this
        // search only leaves the name, mail and extensions empty.
        person = found.isEmpty() ? Connection::Entry{dn, {}} : found.first();
        person.dn = dn;
    }

    PortalUser user;
    // Typing "Ana" or "ana" gives the same login in the portal.
    user.login = login.toLower();
    const auto first = [&](const QString &attribute) {
        return person.values.value(attribute.toLower()).value(0);
    };
    user.nome = first(QStringLiteral("displayName"));
    if (user.nome.isEmpty())
        user.nome = first(QStringLiteral("cn"));
    user.email = first(QStringLiteral("mail"));
    const QString &member = m_settings.memberAttribute;
    // The first group that fits decides: someone in both the admin and the user group becomes
    // Administrador, and the user group is not asked about.
    if (directory.isMember(m_settings.adminGroup, member, person.dn)) {
        user.papel = PortalUser::Role::Administrador;
    } else if (directory.isMember(m_settings.managerGroup, member, person.dn)) {
        user.papel = PortalUser::Role::Gestor;
        // Departments are the groups directly below departmentBase that list the person, named by
        // their cn; a cn with two values adds two. The DN stands inside a filter here, so it is
        // escaped as a filter value.
        const QList<Connection::Entry> groups =
            directory.search(m_settings.departmentBase, LDAP_SCOPE_ONELEVEL,
                             QStringLiteral("(%1=%2)").arg(member, escapedFilterValue(person.dn)),
                             {QStringLiteral("cn")}, 0);
        for (const Connection::Entry &group : groups)
            user.setores += group.values.value(QStringLiteral("cn"));
        user.setores.sort(Qt::CaseInsensitive);
        // A manager without departments is refused instead of let in with an empty list, as is a
        // user without extensions below.
        if (user.setores.isEmpty())
            return {std::nullopt, QStringLiteral("diretório: gestor sem grupo de setor"), false};
    } else if (directory.isMember(m_settings.userGroup, member, person.dn)) {
        user.papel = PortalUser::Role::Usuario;
        user.ramais = person.values.value(extensions.toLower());
        if (user.ramais.isEmpty())
            return {std::nullopt, QStringLiteral("diretório: usuário sem %1").arg(extensions),
                    false};
    } else {
        return {std::nullopt, QStringLiteral("diretório: fora dos grupos do portal"), false};
    }
    return {user, {}, false};
}
