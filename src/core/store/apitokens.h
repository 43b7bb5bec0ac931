#pragma once

#include "store/portalusers.h"

#include <optional>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// One of a login's API tokens as the store lists it: never the token itself.
struct ApiToken
{
    qint64 cod = 0;
    QString login;
    QString nome;
    QDateTime criado;
    QDate expira; // the last day it serves; invalid: it does not expire
    QDateTime ultimoUso;
};

// The table Tokens_Api: tokens that let a program read the portal's API as a login, with that
// login's scope and mask. A token is "blt_", a public selector of 16 hex digits and a secret of
// 32 random bytes in base64url; the store keeps the selector and the SHA-256 of the whole
// token, never the token, and compares hashes in constant time.
class ApiTokens
{
public:
    static constexpr QLatin1StringView kPrefix{"blt_"};
    static constexpr qsizetype kLength = 4 + 16 + 43;

    explicit ApiTokens(CallStore &store);

    // A new token of the login, named `nome`, serving up to `expira` (invalid: always); its text,
    // shown once. Refused (Failure) for a login that does not exist, an empty or taken name or a
    // day already past. Recorded in the audit in the name of `byWhom`.
    QByteArray addAudited(const QString &login, const QString &nome, QDate expira,
                          const QString &byWhom);
    // Whether the login had a token of that name.
    bool removeAudited(const QString &login, const QString &nome, const QString &byWhom);
    // Every token, by login and name.
    QList<ApiToken> list();

    struct Holder
    {
        ApiToken token;
        PortalUser user;
    };
    enum class Refusal { Malformed, Unknown, Expired };
    struct Verdict
    {
        std::optional<Holder> holder;
        Refusal refusal = Refusal::Unknown;
        QString login; // whose token was refused, when it is known
    };
    // Whom the token stands for on `today`. Its last use is set to `now` when the one kept is
    // older than a minute (a write per minute at most, not per request).
    Verdict authenticate(QByteArrayView token, const QDateTime &now);

    // Whether the text has a token's form: the API refuses one seen where it does not belong.
    static bool looksLikeToken(QStringView text);

private:
    CallStore &m_store;
};
