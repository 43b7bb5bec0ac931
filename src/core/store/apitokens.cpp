/*
 * Issues, lists, removes and checks the API tokens kept in Tokens_Api. A new token's text leaves
 * through addAudited's return value and is not stored: the row gets its selector, to find it by,
 * and the hash of the whole text, to prove it by. authenticate splits a presented token the same
 * way, finds the row, compares hashes, then checks the expiry and that the login still exists.
 * Adding and removing pass their change as a function to AuditTrail::record.
 */
#include "store/apitokens.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "store/audittrail.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

// Characters, not bytes: 8 random bytes written as hex. Prefix, selector and encoded secret must
// add up to kLength: 4 + 16 + 43 = 63.
constexpr qsizetype kSelectorLength = 16;
// Counted before encoding; 32 bytes make 43 base64url characters once the padding is dropped.
constexpr qsizetype kSecretBytes = 32;
constexpr qint64 kUseMarkedEverySeconds = 60;

// Gives 64 hex characters, the form kept in the Hash column.
QByteArray hashOf(QByteArrayView token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

// Every byte is looked at whatever the first difference: the time taken says nothing of where
// two hashes part.
bool sameBytes(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// bounded(256) gives 0 to 255, and system() draws from the operating system's random source rather
// than a seeded sequence.
QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// Lower case only, as toHex writes it; a selector with "AB" makes the token malformed.
bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// Padding ("=") is refused, since tokens are made without it.
bool isBase64Url(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'_';
}

const QString kReadFailure = QStringLiteral("Não foi possível ler os tokens da API");

// Reads by position, so the query must already stand on a row and select kColumns first.
ApiToken tokenOf(CallStore &store, const QSqlQuery &query)
{
    ApiToken token;
    token.cod = query.value(0).toLongLong();
    token.login = query.value(1).toString();
    token.nome = query.value(2).toString();
    token.criado = store.dialect().readTimestamp(query.value(3));
    token.expira = store.dialect().readDate(query.value(4));
    // A token not used yet keeps an invalid ultimoUso, which makes authenticate write its first
    // use.
    if (!query.value(5).isNull())
        token.ultimoUso = store.dialect().readTimestamp(query.value(5));
    return token;
}

// tokenOf reads these as 0 to 5 and authenticate reads the Hash it adds as 6, so a column added or
// moved here shifts both.
const QString kColumns = QStringLiteral("Cod, Login, Nome, Criado, Expira, Ultimo_Uso");

} // namespace

ApiTokens::ApiTokens(CallStore &store) : m_store(store) {}

// Looks at the prefix alone: "blt_x" counts here, though authenticate calls it malformed.
bool ApiTokens::looksLikeToken(QStringView text)
{
    return text.startsWith(kPrefix);
}

QByteArray ApiTokens::addAudited(const QString &login, const QString &nome, QDate expira,
                                 const QString &byWhom)
{
    // The trimmed name is the one checked, recorded and stored, so blanks alone count as no name.
    const QString name = nome.trimmed();
    if (name.isEmpty())
        throw Failure(QStringLiteral("o token precisa de um nome: diga-o com --nome"));
    if (name.size() > 100)
        throw Failure(QStringLiteral("o nome do token passa de 100 caracteres"));
    // Today is still accepted, since the last day counts; an invalid date skips the check.
    if (expira.isValid() && expira < QDate::currentDate()) {
        throw Failure(QStringLiteral("o dia de expiração %1 já passou")
                          .arg(expira.toString(QStringLiteral("dd/MM/yyyy"))));
    }
    const QByteArray token =
        QByteArray(kPrefix.data(), kPrefix.size()) + randomBytes(kSelectorLength / 2).toHex() +
        randomBytes(kSecretBytes)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QString failure = QStringLiteral("Não foi possível incluir o token da API");
    // The audit details carry the login, name and expiry, not the token.
    AuditTrail(m_store).record(
        {byWhom,
         {},
         QStringLiteral("token da api incluido"),
         QStringLiteral("login=%1; nome=%2; expira=%3")
             .arg(login, name,
                  expira.isValid() ? expira.toString(Qt::ISODate) : QStringLiteral("nunca"))},
        [&] {
            if (!PortalUsers(m_store).find(login)) {
                throw Failure(QStringLiteral("não há usuário do portal com o login %1")
                                  .arg(quotedText(login)));
            }
            // removeAudited deletes by login and name, so two tokens sharing both could not be
            // told apart there.
            if (runSql(m_store,
                       QStringLiteral("SELECT 1 FROM Tokens_Api WHERE Login = ? AND Nome = ?"),
                       {login, name}, failure)
                    .next()) {
                throw Failure(
                    QStringLiteral("%1 já tem um token chamado %2").arg(login, quotedText(name)));
            }
            // The hash covers the prefix and selector as well as the secret; authenticate has to
            // hash the same whole text.
            runSql(m_store,
                   QStringLiteral("INSERT INTO Tokens_Api (Login, Nome, Seletor, Hash, Criado, "
                                  "Expira) VALUES (?, ?, ?, ?, ?, ?)"),
                   {login, name, QString::fromLatin1(token.mid(kPrefix.size(), kSelectorLength)),
                    QString::fromLatin1(hashOf(token)),
                    m_store.dialect().timestamp(QDateTime::currentDateTime()),
                    m_store.dialect().date(expira)},
                   failure);
            return true;
        });
    return token;
}

bool ApiTokens::removeAudited(const QString &login, const QString &nome, const QString &byWhom)
{
    return AuditTrail(m_store).record(
        {byWhom,
         {},
         QStringLiteral("token da api excluido"),
         QStringLiteral("login=%1; nome=%2").arg(login, nome)},
        [&] {
            // A name that matches no row is not a failure: zero rows affected gives false.
            return runSql(m_store,
                          QStringLiteral("DELETE FROM Tokens_Api WHERE Login = ? AND Nome = ?"),
                          {login, nome}, QStringLiteral("Não foi possível excluir o token da API"))
                       .numRowsAffected() > 0;
        });
}

QList<ApiToken> ApiTokens::list()
{
    QSqlQuery query = runSql(
        m_store, QStringLiteral("SELECT %1 FROM Tokens_Api ORDER BY Login, Nome").arg(kColumns), {},
        kReadFailure);
    QList<ApiToken> tokens;
    while (query.next())
        tokens << tokenOf(m_store, query);
    return tokens;
}

// The caller must look at holder first: on success, refusal still holds the Unknown set along the
// way. The form is checked before any query, so a malformed token costs no trip to the store.
ApiTokens::Verdict ApiTokens::authenticate(QByteArrayView token, const QDateTime &now)
{
    Verdict verdict;
    verdict.refusal = Refusal::Malformed;
    if (token.size() != kLength ||
        !token.startsWith(QByteArrayView(kPrefix.data(), kPrefix.size())))
        return verdict;
    // Latin-1 makes one character of each byte, so positions stay those of the token and a byte
    // above 127 fails the checks below.
    const QString text = QString::fromLatin1(token);
    const QStringView selector = QStringView(text).mid(kPrefix.size(), kSelectorLength);
    const QStringView secret = QStringView(text).mid(kPrefix.size() + kSelectorLength);
    if (!std::all_of(selector.begin(), selector.end(), isHex) ||
        !std::all_of(secret.begin(), secret.end(), isBase64Url))
        return verdict;
    verdict.refusal = Refusal::Unknown;
    QSqlQuery query = runSql(
        m_store, QStringLiteral("SELECT %1, Hash FROM Tokens_Api WHERE Seletor = ?").arg(kColumns),
        {selector.toString()}, kReadFailure);
    // An unknown selector still costs a hash and a comparison.
    const QByteArray kept =
        query.next() ? query.value(6).toString().toLatin1() : QByteArray(64, '0');
    // The comparison comes first because || stops early: with isValid in front, an unknown
    // selector would skip it. isValid then refuses a missing row whatever the comparison said.
    if (!sameBytes(hashOf(token), kept) || !query.isValid())
        return verdict;
    ApiToken found = tokenOf(m_store, query);
    // found holds its own copy of the row, so the query can be closed before other statements run
    // on the store.
    query.finish();
    verdict.login = found.login;
    // A token whose expira is the 10th serves all that day and is refused from the 11th. login is
    // already set, so the refusal can be told with its owner.
    if (found.expira.isValid() && found.expira < now.date()) {
        verdict.refusal = Refusal::Expired;
        return verdict;
    }
    // The login's scope and role as they are now; a login removed leaves its token nobody's.
    std::optional<PortalUser> user = PortalUsers(m_store).find(found.login);
    if (!user)
        return verdict;
    // A last use 59 seconds old is left alone; at 60 it is written again. The holder returned
    // keeps the earlier time.
    if (!found.ultimoUso.isValid() || found.ultimoUso.secsTo(now) >= kUseMarkedEverySeconds) {
        runSql(m_store, QStringLiteral("UPDATE Tokens_Api SET Ultimo_Uso = ? WHERE Cod = ?"),
               {m_store.dialect().timestamp(now), found.cod},
               QStringLiteral("Não foi possível marcar o uso do token da API"));
    }
    verdict.holder = Holder{std::move(found), std::move(*user)};
    return verdict;
}
