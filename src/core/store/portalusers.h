#pragma once

#include "store/callquery.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

class CallStore;

// Who the web portal lets in, and which calls each sees: an administrator every call, a manager
// the calls of the departments given, a user those of the extensions and user codes given.
struct PortalUser
{
    enum class Role { Administrador, Gestor, Usuario };

    QString login;
    QString nome;
    QString email;
    Role papel = Role::Usuario;
    QStringList setores;
    QStringList ramais;
    QStringList senhas; // user codes

    // The calls this person may see; none for an administrator, who sees them all.
    std::optional<CallScope> scope() const;
    // The same in words: "todas as chamadas", "setores Vendas, Compras", "ramais 2001; códigos 42".
    QString scopeDescription() const;

    static QString roleName(Role role);
    static std::optional<Role> roleNamed(const QString &name);
};

// The table Usuarios_Portal. Passwords are kept only as Argon2id hashes.
class PortalUsers
{
public:
    explicit PortalUsers(CallStore &store);

    // Adds a person; refused (Failure, in Portuguese) for a login taken or malformed, an empty
    // password, a manager without departments or a user without extensions or codes.
    void add(const PortalUser &user, const QByteArray &password);
    // Whether there was such a login. Its API tokens go with it.
    bool remove(const QString &login);
    // Who acts for the audit when it is not a portal login: the place ("janela", "linha de
    // comando") and the system user.
    static QString operatorAt(const QString &place);
    // The same, recorded in the audit in the name of `byWhom`.
    void addAudited(const PortalUser &user, const QByteArray &password, const QString &byWhom);
    bool removeAudited(const QString &login, const QString &byWhom);
    QList<PortalUser> list();
    // The person with that login, if there is one.
    std::optional<PortalUser> find(const QString &login);
    // The person, when the password is theirs. The same work is done for a login that does not
    // exist, so that the time taken does not tell logins apart.
    std::optional<PortalUser> authenticate(const QString &login, const QByteArray &password);

private:
    static QString checkedHash(const PortalUser &user, const QByteArray &password);
    void insert(const PortalUser &user, const QString &hash);

    CallStore &m_store;
};
