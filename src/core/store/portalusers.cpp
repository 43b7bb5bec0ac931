/*
 * Keeps the portal's accounts in Usuarios_Portal and decides who gets in and which calls they see.
 * Adding goes through checkedHash() and then insert(), with or without the audit around it, so the
 * same refusals hold both ways. Reading selects kColumns and hands the row to userOf(), which goes
 * by position. Roles are stored by their spelled names and lists as text with one item a line.
 */
#include "store/portalusers.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "common/passwordhash.h"
#include "store/audittrail.h"
#include "store/callstore.h"
#include "store/portaltotp.h"
#include "store/storesql.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// These spellings are what the Papel column holds. If one changed, the rows already stored under
// it would no longer match and userOf() would read them as Usuario.
constexpr std::pair<PortalUser::Role, const char *> kRoles[] = {
    {PortalUser::Role::Administrador, "administrador"},
    {PortalUser::Role::Gestor, "gestor"},
    {PortalUser::Role::Usuario, "usuario"},
};

// Lists kept one item a line: a department's name may hold a comma.
QString joined(const QStringList &items)
{
    // An item must hold no line break of its own, for split() cuts at each one.
    return items.join(u'\n');
}

QStringList split(const QVariant &value)
{
    // An empty list is stored as empty text. Skipping empty parts brings it back as an empty list;
    // otherwise it would return as one blank item, and the isEmpty() tests on it would fail.
    return value.toString().split(u'\n', Qt::SkipEmptyParts);
}

// The order is a contract: userOf() reads positions 0 to 6, authenticate() reads the hash at 7,
// and insert() binds its values in the same sequence. A new column has to be followed in those
// places.
const QString kColumns =
    QStringLiteral("Login, Nome, Email, Papel, Setores, Ramais, Senhas, Hash_Senha");

PortalUser userOf(const QSqlQuery &query)
{
    PortalUser user;
    user.login = query.value(0).toString();
    user.nome = query.value(1).toString();
    user.email = query.value(2).toString();
    // A role name that is not in kRoles falls to Usuario, which sees just the extensions and codes
    // listed in the row, and not to a wider role.
    user.papel =
        PortalUser::roleNamed(query.value(3).toString()).value_or(PortalUser::Role::Usuario);
    user.setores = split(query.value(4));
    user.ramais = split(query.value(5));
    user.senhas = split(query.value(6));
    return user;
}

} // namespace

QString PortalUser::roleName(Role role)
{
    for (const auto &[value, name] : kRoles) {
        if (value == role)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<PortalUser::Role> PortalUser::roleNamed(const QString &name)
{
    // The comparison is exact, case included: "gestor" is found, "Gestor" gives nullopt.
    for (const auto &[value, spelled] : kRoles) {
        if (name == QLatin1String(spelled))
            return value;
    }
    return std::nullopt;
}

std::optional<CallScope> PortalUser::scope() const
{
    // nullopt means no limit at all, not an empty scope, so a caller must tell the two apart. A
    // manager's extensions and codes are left out of the scope, as are the departments of a
    // Usuario.
    switch (papel) {
    case Role::Administrador:
        return std::nullopt;
    case Role::Gestor:
        return CallScope{setores, {}, {}};
    case Role::Usuario:
        break;
    }
    return CallScope{{}, ramais, senhas};
}

QString PortalUser::scopeDescription() const
{
    switch (papel) {
    case Role::Administrador:
        return QStringLiteral("todas as chamadas");
    case Role::Gestor:
        return QStringLiteral("setores ") + setores.join(QStringLiteral(", "));
    case Role::Usuario:
        break;
    }
    // Extensions 2001 and 2002 with code 42 give "ramais 2001, 2002; códigos 42". An empty list
    // leaves out its part and the semicolon.
    QStringList parts;
    if (!ramais.isEmpty())
        parts << QStringLiteral("ramais ") + ramais.join(QStringLiteral(", "));
    if (!senhas.isEmpty())
        parts << QStringLiteral("códigos ") + senhas.join(QStringLiteral(", "));
    return parts.join(QStringLiteral("; "));
}

PortalUsers::PortalUsers(CallStore &store) : m_store(store) {}

QString PortalUsers::operatorAt(const QString &place)
{
    // With USER set to root, the place "linha de comando" gives "linha de comando (root)". An
    // unset and an empty variable are treated alike.
    const QString user = qEnvironmentVariable("USER");
    return QStringLiteral("%1 (%2)").arg(
        place, user.isEmpty() ? QStringLiteral("usuário do sistema desconhecido") : user);
}

void PortalUsers::addAudited(const PortalUser &user, const QByteArray &password,
                             const QString &byWhom)
{
    // The hash is computed while the lambda is being built, before record() is called. A refused
    // user therefore throws before anything is recorded, and the slow hashing stays out of the
    // work that record() runs.
    AuditTrail(m_store).record(
        {byWhom,
         {},
         QStringLiteral("usuario do portal incluido"),
         QStringLiteral("login=%1; papel=%2; escopo=%3")
             .arg(user.login, PortalUser::roleName(user.papel), user.scopeDescription())},
        [&, hash = checkedHash(user, password)] {
            insert(user, hash);
            return true;
        });
}

bool PortalUsers::removeAudited(const QString &login, const QString &byWhom)
{
    // The lambda passes on whether a row was deleted, and the result of record() is what the
    // caller gets.
    return AuditTrail(m_store).record({byWhom,
                                       {},
                                       QStringLiteral("usuario do portal excluido"),
                                       QStringLiteral("login=%1").arg(login)},
                                      [&] { return remove(login); });
}

void PortalUsers::add(const PortalUser &user, const QByteArray &password)
{
    insert(user, checkedHash(user, password));
}

// Refuses a user that cannot be added, else hashes the password: before any transaction, which
// would otherwise hold the store's write lock through the hashing.
QString PortalUsers::checkedHash(const PortalUser &user, const QByteArray &password)
{
    // The anchored pattern must match the whole login, so "ana maria" is refused for its space and
    // a text of 65 letters for its length.
    static const QRegularExpression kLogin(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._@-]{1,64}")));
    if (!kLogin.match(user.login).hasMatch()) {
        throw Failure(QStringLiteral("o login %1 não serve: use de 1 a 64 letras sem acento, "
                                     "algarismos, ponto, hífen, sublinhado ou @")
                          .arg(quotedText(user.login)));
    }
    if (password.isEmpty())
        throw Failure(QStringLiteral("a senha está vazia"));
    // Without a department the scope would have three empty lists, so a manager is refused here
    // before one can be stored. The next test does the same for a Usuario with neither extensions
    // nor codes.
    if (user.papel == PortalUser::Role::Gestor && user.setores.isEmpty())
        throw Failure(
            QStringLiteral("um gestor vê os setores dados: diga ao menos um com --setor"));
    if (user.papel == PortalUser::Role::Usuario && user.ramais.isEmpty() && user.senhas.isEmpty()) {
        throw Failure(QStringLiteral("um usuário vê os ramais e códigos dados: diga ao menos um "
                                     "com --ramal ou --senha"));
    }
    // Hashing is slow by design, so it comes after the cheap checks.
    return hashPassword(password);
}

void PortalUsers::insert(const PortalUser &user, const QString &hash)
{
    const QString failure = QStringLiteral("Não foi possível incluir o usuário do portal");
    // Looking first gives a taken login its own message instead of the general one for a failed
    // insert.
    if (runSql(m_store, QStringLiteral("SELECT 1 FROM Usuarios_Portal WHERE Login = ?"),
               {user.login}, failure)
            .next())
        throw Failure(QStringLiteral("o login %1 já existe").arg(quotedText(user.login)));
    // Nine placeholders: eight for kColumns, in its order, and the last for Criado. The values are
    // bound, and arg() puts in just the constant column names.
    runSql(m_store,
           QStringLiteral("INSERT INTO Usuarios_Portal (%1, Criado) VALUES (?, ?, ?, ?, ?, ?, ?, "
                          "?, ?)")
               .arg(kColumns),
           {user.login, user.nome, user.email, PortalUser::roleName(user.papel),
            joined(user.setores), joined(user.ramais), joined(user.senhas), hash,
            m_store.dialect().timestamp(QDateTime::currentDateTime())},
           failure);
}

bool PortalUsers::remove(const QString &login)
{
    // What hangs on the login goes first. The account's own row goes last because its count of
    // deleted rows is the answer: a login that does not exist gives false.
    PortalTotp(m_store).forget(login);
    runSql(m_store, QStringLiteral("DELETE FROM Tokens_Api WHERE Login = ?"), {login},
           QStringLiteral("Não foi possível excluir os tokens da API do usuário do portal"));
    return runSql(m_store, QStringLiteral("DELETE FROM Usuarios_Portal WHERE Login = ?"), {login},
                  QStringLiteral("Não foi possível excluir o usuário do portal"))
               .numRowsAffected() > 0;
}

QList<PortalUser> PortalUsers::list()
{
    QSqlQuery query = runSql(
        m_store, QStringLiteral("SELECT %1 FROM Usuarios_Portal ORDER BY Login").arg(kColumns), {},
        QStringLiteral("Não foi possível ler os usuários do portal"));
    QList<PortalUser> users;
    while (query.next())
        users << userOf(query);
    return users;
}

std::optional<PortalUser> PortalUsers::find(const QString &login)
{
    QSqlQuery query = runSql(
        m_store, QStringLiteral("SELECT %1 FROM Usuarios_Portal WHERE Login = ?").arg(kColumns),
        {login}, QStringLiteral("Não foi possível ler os usuários do portal"));
    if (!query.next())
        return std::nullopt;
    return userOf(query);
}

// An unknown login and a wrong password both return nullopt, so the caller cannot tell which it
// was. kNobody is hashed once, on the first call, and kept for later ones.
std::optional<PortalUser> PortalUsers::authenticate(const QString &login,
                                                    const QByteArray &password)
{
    // A hash of a password nobody has, checked when the login does not exist.
    static const QString kNobody = hashPassword(QByteArrayLiteral("ninguém tem esta senha"));
    QSqlQuery query = runSql(
        m_store, QStringLiteral("SELECT %1 FROM Usuarios_Portal WHERE Login = ?").arg(kColumns),
        {login}, QStringLiteral("Não foi possível ler os usuários do portal"));
    if (!query.next()) {
        // The result is dropped on purpose: even the password behind kNobody must not let anyone
        // in here.
        passwordMatches(kNobody, password);
        return std::nullopt;
    }
    // Position 7 is Hash_Senha, which userOf() does not copy, so the hash stays out of the
    // PortalUser returned.
    if (!passwordMatches(query.value(7).toString(), password))
        return std::nullopt;
    return userOf(query);
}
