/*
 * Takes a person from the login form to an open session and out again. loginPage hands out one
 * token twice, in a cookie and in the form; logIn wants both back equal, checks the throttle, asks
 * checkedLogin who it is and passes a known person to afterPassword. openSession sets the session
 * cookie, by which sessionOf finds the session and logOut ends it. The tokens, failures and
 * sessions are all kept through m_sessions.
 */
#include "portal.h"

#include "portalcommon.h"
#include "portalhtml.h"
#include "store/portalusers.h"

using namespace PortalHtml;

// Who a login and password are: the portal's own users first, then the directory.

DirectoryLogin::Outcome Portal::checkedLogin(const QString &login, const QByteArray &password)
{
    // The directory is asked last, and only for a login the portal does not hold. Case is ignored:
    // with Recepcao held here, recepcao and a wrong password end without a user instead of being
    // tried on the directory.
    PortalUsers users(store());
    if (std::optional<PortalUser> user = users.authenticate(login, password))
        return {std::move(user), {}, false};
    if (!m_directory)
        return {};
    // A login the portal holds is that person's, whatever the directory says of the same name.
    for (const PortalUser &held : users.list()) {
        if (held.login.compare(login, Qt::CaseInsensitive) == 0)
            return {};
    }
    return m_directory->authenticate(login, password);
}

// The login form, the login, the session it opens and its end.

HttpResponse Portal::loginPage(const HttpRequest &request, const QString &said, int status)
{
    // The same token goes into the form and the cookie, since logIn compares the two. Failed
    // logins are answered from here too, so a retry also gets a matching pair.
    const QByteArray fresh =
        m_sessions.loginToken(request.cookies.value(QString::fromLatin1(kLoginCookie)).toLatin1());
    const QString body =
        QStringLiteral("%1<form method=\"post\" action=\"/entrar\" class=\"entrar\">"
                       "<input type=\"hidden\" name=\"csrf\" value=\"%2\">"
                       "<div class=\"mb-3\"><label class=\"form-label\" for=\"login\">Login"
                       "</label><input class=\"form-control\" id=\"login\" name=\"login\" "
                       "autocomplete=\"username\" required></div>"
                       "<div class=\"mb-3\"><label class=\"form-label\" for=\"senha\">Senha"
                       "</label><input class=\"form-control\" id=\"senha\" name=\"senha\" "
                       "type=\"password\" autocomplete=\"current-password\" required></div>"
                       "<button type=\"submit\" class=\"btn btn-primary\">Entrar</button></form>")
            .arg(said.isEmpty() ? QString() : alert(said), QString::fromLatin1(fresh));
    HttpResponse response = page(QStringLiteral("Entrar"), body, nullptr, request, status);
    response.headers.emplaceBack("Set-Cookie", cookie(kLoginCookie, fresh, "/entrar", request));
    return response;
}

HttpResponse Portal::logIn(const HttpRequest &request)
{
    const QString login = request.form.value(QStringLiteral("login")).trimmed();
    const QString token = request.cookies.value(QString::fromLatin1(kLoginCookie));
    // The empty check comes first because a missing cookie and a missing field are both empty and
    // would compare equal. The token is spent only after the two match.
    if (token.isEmpty() || request.form.value(QStringLiteral("csrf")) != token ||
        !m_sessions.spendLoginToken(token.toLatin1()))
        return loginPage(request, QStringLiteral("O formulário expirou; entre de novo."), 403);
    // Asked before the password is checked, so during a pause even the right password gets 429.
    // The audit line is written only when newlyPaused is set, not at each refused attempt.
    if (const PortalSessions::Throttle throttle = m_sessions.throttled(login, request.peer)) {
        if (throttle.newlyPaused) {
            audit(login, request, QStringLiteral("entrada adiada"),
                  QStringLiteral("%1 falhas em %2 minutos")
                      .arg(PortalSessions::kMaxFailures)
                      .arg(PortalSessions::kFailureWindowMinutes));
        }
        return loginPage(request,
                         QStringLiteral("Muitas tentativas erradas. Espere alguns minutos e tente "
                                        "de novo."),
                         429);
    }
    const DirectoryLogin::Outcome checked =
        checkedLogin(login, request.form.value(QStringLiteral("senha")).toUtf8());
    const std::optional<PortalUser> &user = checked.user;
    // A directory that gives no answer is not counted with failed(), so an outage does not bring
    // people nearer to the throttle.
    if (!user && checked.unavailable) {
        audit(login, request, QStringLiteral("entrada recusada"), checked.why);
        return loginPage(
            request, QStringLiteral("O diretório não respondeu. Tente de novo em instantes."), 503);
    }
    // The person gets one message for an unknown login and for a wrong password; checked.why goes
    // to the audit only.
    if (!user) {
        m_sessions.failed(login, request.peer);
        audit(login, request, QStringLiteral("entrada recusada"), checked.why);
        return loginPage(request, QStringLiteral("Login ou senha errados."), 401);
    }
    return afterPassword(request, *user);
}

// An empty secondFactor is left out of the audit text. A given `answer` replaces the redirect to
// the start page and is sent as it came, since withSecurity is applied here only to the redirect.
HttpResponse Portal::openSession(const HttpRequest &request, const PortalUser &user,
                                 const QString &secondFactor, std::optional<HttpResponse> answer)
{
    // A new session at each login: a token seen before the login is worth nothing after it.
    const QByteArray id = m_sessions.open(user);
    audit(user.login, request, QStringLiteral("entrada"),
          QStringLiteral("escopo=%1").arg(scopeText(user)) +
              (secondFactor.isEmpty() ? QString()
                                      : QStringLiteral("; segundo fator=") + secondFactor));
    HttpResponse response = answer ? *std::move(answer) : withSecurity(redirect("/"));
    response.headers.emplaceBack("Set-Cookie", cookie(kSessionCookie, id, "/", request));
    // A browser drops a cookie only when name and path both match, so the path must be the one
    // loginPage sets.
    response.headers.emplaceBack("Set-Cookie", kLoginCookie + "=; Path=/entrar; Max-Age=0");
    return response;
}

std::optional<Portal::Session> Portal::sessionOf(const HttpRequest &request)
{
    return m_sessions.find(request.cookies.value(QString::fromLatin1(kSessionCookie)).toLatin1());
}

HttpResponse Portal::logOut(const HttpRequest &request, const Session &session, bool everywhere)
{
    // Checked before anything is closed: a form with another session's value gets 403 and the
    // current session stays open.
    if (request.form.value(QStringLiteral("csrf")).toLatin1() != session.csrf)
        return refused(QStringLiteral("Pedido recusado"),
                       QStringLiteral("O formulário expirou; tente de novo."), session, request,
                       403);
    if (everywhere) {
        // A browser left logged in elsewhere, or a session someone took: all end here.
        const int ended = m_sessions.closeAll(session.user.login);
        audit(session.user.login, request, QStringLiteral("saida de todas as sessoes"),
              QStringLiteral("sessoes=%1").arg(ended));
    } else {
        m_sessions.close(request.cookies.value(QString::fromLatin1(kSessionCookie)).toLatin1());
        audit(session.user.login, request, QStringLiteral("saida"), {});
    }
    HttpResponse response = withSecurity(redirect("/entrar"));
    response.headers.emplaceBack("Set-Cookie", kSessionCookie + "=; Path=/; Max-Age=0");
    return response;
}
