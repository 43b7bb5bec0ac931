/*
 * Decides whether a request to the API may go on under the token it carries. admit() goes from the
 * cheapest test to the dearest: a token in the URL, a missing header, an address with too many
 * wrong tokens, the header's form, the token in the store, and last the token's own rate. It
 * returns nothing when no token was offered, otherwise an Admission holding either the user or the
 * response to send back. The two rate counters live in the gate, so they work only if one gate
 * serves successive requests.
 */
#include "apigate.h"

#include "store/apitokens.h"
#include "store/audittrail.h"
#include "store/callstore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A query parameter meant to carry a token, or a value that is one.
bool carriesToken(const HttpRequest &request)
{
    // A telling name is enough whatever its value, even an empty one, and a value that looks like
    // a token is enough under any name.
    for (auto it = request.query.cbegin(); it != request.query.cend(); ++it) {
        const QString name = it.key().toLower();
        if (name == u"token" || name == u"access_token" || name == u"bearer" ||
            name == u"authorization" || ApiTokens::looksLikeToken(it.value().trimmed()))
            return true;
    }
    return false;
}

// The token of "Bearer TOKEN" (the scheme in any case, RFC 6750); empty when it is not one.
QByteArray bearerToken(const QString &credentials)
{
    const QString trimmed = credentials.trimmed();
    const qsizetype space = trimmed.indexOf(u' ');
    // "bearer  abc " gives "abc", while "Basic abc" and a lone "Bearer" give an empty result.
    if (space < 0 || trimmed.left(space).compare(u"Bearer", Qt::CaseInsensitive) != 0)
        return {};
    const QString token = trimmed.mid(space + 1).trimmed();
    // A blank inside, a control character or anything beyond ASCII rejects the whole token, so
    // toLatin1() below cannot lose a character.
    for (const QChar c : token) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return {};
    }
    return token.toLatin1();
}

// The word for the audit entry; the client is told less.
QString reasonOf(ApiTokens::Refusal refusal)
{
    switch (refusal) {
    case ApiTokens::Refusal::Malformed:
        return QStringLiteral("malformado");
    case ApiTokens::Refusal::Expired:
        return QStringLiteral("expirado");
    case ApiTokens::Refusal::Unknown:
        break;
    }
    return QStringLiteral("desconhecido");
}

} // namespace

// One counter is keyed by token and the other by address.
ApiGate::ApiGate(int requestsPerMinute)
    : m_perToken(requestsPerMinute), m_badTokens(kBadTokensPerMinute)
{
}

HttpResponse ApiGate::refusal(int status, const QString &why)
{
    HttpResponse response{
        status,
        "application/json",
        QJsonDocument(QJsonObject{{QStringLiteral("erro"), why}}).toJson(QJsonDocument::Compact),
        {}};
    // HTTP requires a 401 to name the authentication scheme it expects.
    if (status == 401)
        response.headers.emplaceBack("WWW-Authenticate",
                                     "Bearer realm=\"bilhetador\", error=\"invalid_token\"");
    return response;
}

// Records the refusal, then builds it. The entry takes request.path and the details but not
// request.query, where a token may stand. The login is empty when no user is known.
ApiGate::Admission ApiGate::refused(const HttpRequest &request, CallStore &store, int status,
                                    const QString &why, const QString &login,
                                    const QString &details)
{
    AuditTrail(store).record({login, request.peer, QStringLiteral("api recusada"),
                              QStringLiteral("%1; %2").arg(request.path, details)});
    return {std::nullopt, refusal(status, why)};
}

std::optional<ApiGate::Admission> ApiGate::admit(const HttpRequest &request, CallStore &store)
{
    // Comes before the header is looked at, so a token in the URL is refused even beside a good
    // header.
    if (carriesToken(request)) {
        return refused(request, store, 400,
                       QStringLiteral("O token vai no cabeçalho Authorization: Bearer, nunca na "
                                      "URL; troque o token que esteve nela."),
                       {}, QStringLiteral("motivo=token na URL"));
    }
    // No result differs from a refusal: the caller learns that no token was offered and decides
    // what follows.
    if (request.authorization.isEmpty())
        return std::nullopt;
    // While an address has to wait, its token is not looked up, so a valid one gets the 429 as
    // well.
    const RequestRate::Verdict guessing = m_badTokens.check(request.peer);
    if (guessing.waitSeconds > 0) {
        // Said once when it begins: an address guessing must not fill the audit.
        if (guessing.firstRefusal)
            AuditTrail(store).record(
                {{},
                 request.peer,
                 QStringLiteral("api adiada"),
                 QStringLiteral("%1 tokens errados em um minuto").arg(kBadTokensPerMinute)});
        Admission slowed{std::nullopt, refusal(429, QStringLiteral("Muitos tokens errados; "
                                                                   "espere e tente de novo."))};
        slowed.refusal.headers.emplaceBack("Retry-After", QByteArray::number(guessing.waitSeconds));
        return slowed;
    }
    // Credentials that are too long are not parsed; they count as empty and end in the same 401.
    const QByteArray token = request.authorization.size() > kLongestCredentials
                                 ? QByteArray()
                                 : bearerToken(request.authorization);
    if (token.isEmpty()) {
        // Counts towards the address's limit just as a wrong token does.
        m_badTokens.failed(request.peer);
        return refused(request, store, 401,
                       QStringLiteral("Diga o token no cabeçalho Authorization: Bearer TOKEN."), {},
                       QStringLiteral("motivo=cabecalho sem Bearer"));
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Without a holder the request ends here. The client can tell an expired token from an invalid
    // one, but malformed and unknown get the same answer; the audit keeps the exact reason, and
    // the login if the verdict has one.
    ApiTokens::Verdict verdict = ApiTokens(store).authenticate(token, now);
    if (!verdict.holder) {
        m_badTokens.failed(request.peer);
        return refused(request, store, 401,
                       verdict.refusal == ApiTokens::Refusal::Expired
                           ? QStringLiteral("O token expirou.")
                           : QStringLiteral("Token inválido."),
                       verdict.login, QStringLiteral("motivo=%1").arg(reasonOf(verdict.refusal)));
    }
    const ApiTokens::Holder &holder = *verdict.holder;
    // Keyed by the token's number, so its requests add up across addresses, and two tokens of one
    // user are limited apart.
    const RequestRate::Verdict rate = m_perToken.take(QString::number(holder.token.cod));
    if (rate.waitSeconds > 0) {
        // Audited on the first refusal, so a client that keeps asking does not add an entry per
        // request.
        if (rate.firstRefusal)
            AuditTrail(store).record(
                {holder.user.login, request.peer, QStringLiteral("api adiada"),
                 QStringLiteral("token=%1; limite por minuto atingido").arg(holder.token.nome)});
        Admission slowed{std::nullopt,
                         refusal(429, QStringLiteral("Limite de pedidos por minuto do token "
                                                     "atingido; espere e tente de novo."))};
        slowed.refusal.headers.emplaceBack("Retry-After", QByteArray::number(rate.waitSeconds));
        return slowed;
    }
    // Stands after the rate check, so a request turned away there is not recorded as the first
    // use.
    if (!holder.token.ultimoUso.isValid())
        AuditTrail(store).record({holder.user.login, request.peer,
                                  QStringLiteral("token da api usado"),
                                  QStringLiteral("token=%1; primeiro uso").arg(holder.token.nome)});
    return Admission{holder.user, {}};
}
