/*
 * Carries a login from an accepted password to a session through the second factor. afterPassword
 * either opens the session or parks the login in m_pending under a token kept in a cookie;
 * secondStep finds it again and hands over to the code page, the code check or the enrolment page.
 * Success closes the pending login, opens the session and ends the cookie. twoFactorPage offers
 * the same enrolment to someone already signed in, and both routes share confirmEnrolment, with
 * the offered key held in m_pending between showing and confirming.
 */
#include "portal.h"

#include "common/failure.h"
#include "common/totp.h"
#include "portalhtml.h"
#include "qrsvg.h"
#include "store/portaltotp.h"

using namespace PortalHtml;

// The second factor: after the password, a TOTP code or a recovery code; for a role the settings
// require it of, enrolment before any page. Until then the person holds only a halfway login,
// never a session.

namespace {

const QByteArray kPendingCookie = "bilhetador_segundo_fator";
const QString kIssuer = QStringLiteral("Bilhetador");

// Status 303 makes the browser fetch the next page with GET, so the posted login form isn't sent
// again to it.
HttpResponse seeOther(const QByteArray &to)
{
    return {303, "text/plain; charset=utf-8", {}, {{"Location", to}}};
}

HttpResponse withPendingEnded(HttpResponse response)
{
    // A browser replaces a cookie only when name and path match, so the path here must stay the
    // one afterPassword sets.
    response.headers.emplaceBack("Set-Cookie", kPendingCookie + "=; Path=/entrar; Max-Age=0");
    return response;
}

bool totpRequired(WebSettings::RequireTotp rule, PortalUser::Role role)
{
    using Require = WebSettings::RequireTotp;
    switch (rule) {
    case Require::Nobody:
        return false;
    case Require::Administrador:
        return role == PortalUser::Role::Administrador;
    case Require::Gestor:
        return role != PortalUser::Role::Usuario;
    case Require::Todos:
        break;
    }
    return true;
}

// The code as typed: apps show it with a space in the middle.
QString typedCode(const HttpRequest &request)
{
    // " 123 456 " becomes "123456". Recovery codes pass through here too; other separators in
    // them, such as hyphens, are left in place.
    QString code = request.form.value(QStringLiteral("codigo")).trimmed();
    code.remove(u' ');
    return code;
}

// Decides which check a typed code gets: this shape goes to the TOTP check, anything else is tried
// as a recovery code. A recovery code made of exactly kDigits digits would therefore never be
// recognised as one.
bool looksLikeTotp(const QString &code)
{
    return code.size() == Totp::kDigits &&
           std::all_of(code.cbegin(), code.cend(), [](QChar each) { return each.isDigit(); });
}

// The base32 key in groups of four, as it is easier to type.
QString grouped(const QString &key)
{
    QStringList groups;
    // `mid` stops at the end of the key, so the last group may be shorter: "ABCDEFGHIJ" becomes
    // "ABCD EFGH IJ".
    for (qsizetype at = 0; at < key.size(); at += 4)
        groups << key.mid(at, 4);
    return groups.join(u' ');
}

// `focused` where the field is the page's first thing: on the enrolment page a phone would
// scroll past the QR code to it.
QString codeField(bool focused)
{
    // The same field takes recovery codes on the login page, hence a maxlength above the six
    // digits of a TOTP code and no numeric restriction.
    return QStringLiteral("<div class=\"mb-3\"><label class=\"form-label\" for=\"codigo\">Código"
                          "</label><input class=\"form-control\" id=\"codigo\" name=\"codigo\" "
                          "autocomplete=\"one-time-code\" autocapitalize=\"characters\" "
                          "spellcheck=\"false\" maxlength=\"40\" required%1></div>")
        .arg(focused ? QStringLiteral(" autofocus") : QString());
}

QString enrolmentForm(const QString &action, const PortalUser &user, const QByteArray &secret,
                      const QByteArray &csrf, const QString &said)
{
    // One URI feeds both the QR code and the link, so a phone that can't scan its own screen gets
    // the same key by tapping.
    const QString uri = Totp::uri(kIssuer, user.login, secret);
    // The values go in with a single multi-argument `arg`, which doesn't search inserted text for
    // placeholders. Chained calls would misread the percent-encoding of the URI, such as "%20", as
    // a place marker. The URI is also HTML-escaped in the link because "&" separates its
    // parameters.
    return QStringLiteral(
               "%1<div class=\"ativar\"><p>1. No aplicativo autenticador do telefone (TOTP), "
               "leia este código QR:</p><div class=\"mb-3\">%2</div>"
               "<p>Ou digite nele a chave <code id=\"totp-segredo\">%3</code> (baseada em tempo, "
               "6 algarismos, 30 segundos), ou, no próprio telefone, "
               "<a id=\"totp-uri\" href=\"%4\">abra-a no aplicativo</a>.</p>"
               "<p>2. Digite o código que o aplicativo mostra:</p>"
               "<form method=\"post\" action=\"%5\" class=\"entrar\">"
               "<input type=\"hidden\" name=\"csrf\" value=\"%6\">%7"
               "<button type=\"submit\" class=\"btn btn-primary\">Ativar</button></form>"
               "<p class=\"form-text mt-3\">A chave aparece só agora: ativada, ela fica guardada "
               "cifrada e não é mostrada de novo.</p></div>")
        .arg(said.isEmpty() ? QString() : alert(said),
             qrSvg(uri, QStringLiteral("Código QR da chave TOTP")), grouped(Totp::base32(secret)),
             html(uri), action, QString::fromLatin1(csrf), codeField(false));
}

// Closes both enrolment routes. The codes come straight from the call that enrolled, so this page
// is the direct answer to the POST; a redirect would lose them.
QString recoveryCodesBody(const QStringList &codes)
{
    QString items;
    for (const QString &code : codes)
        items += QStringLiteral("<li>%1</li>").arg(code);
    return QStringLiteral("<div class=\"alert alert-warning\">O segundo fator está ativo. Guarde "
                          "agora estes códigos de recuperação num lugar seguro: eles não serão "
                          "mostrados de novo. Sem o telefone, cada um vale uma entrada, uma só "
                          "vez.</div><ol id=\"codigos-recuperacao\" class=\"font-monospace\">%1"
                          "</ol><a class=\"btn btn-primary\" href=\"/\">Continuar</a>")
        .arg(items);
}

} // namespace

// To be called once the password has been accepted. An enrolled login is asked for its code even
// where the settings don't require one; one not enrolled goes to enrolment if its role requires
// it, and straight to a session otherwise.
HttpResponse Portal::afterPassword(const HttpRequest &request, const PortalUser &user)
{
    const PortalTotp::State totp = PortalTotp(store()).state(user.login);
    if (!totp.enrolled && !totpRequired(m_settings.web.requireTotp, user.papel))
        return openSession(request, user, {});
    // The second argument becomes `mustEnrol`, which secondStep compares with the path; it must
    // agree with the redirect below.
    const QByteArray token = m_pending.open(user, !totp.enrolled);
    HttpResponse response =
        withSecurity(seeOther(totp.enrolled ? "/entrar/codigo" : "/entrar/ativar"));
    // The path /entrar covers both pages of the second step and keeps the token out of requests
    // for the rest of the portal.
    response.headers.emplaceBack("Set-Cookie", cookie(kPendingCookie, token, "/entrar", request));
    return response;
}

// The checks run in a fixed order: path, pending login, right page for it, form token, method. The
// handlers called at the end rely on them and repeat none. No page here gets a session, since none
// exists yet.
HttpResponse Portal::secondStep(const HttpRequest &request)
{
    const bool enrolling = request.path == u"/entrar/ativar";
    if (!enrolling && request.path != u"/entrar/codigo") {
        return page(QStringLiteral("Página não encontrada"), alert(request.path), nullptr, request,
                    404);
    }
    const QByteArray token = request.cookies.value(QString::fromLatin1(kPendingCookie)).toLatin1();
    const std::optional<PendingLogins::Pending> pending = m_pending.find(token);
    // A token that names no pending login sends the person back to the password and clears the
    // useless cookie.
    if (!pending)
        return withSecurity(withPendingEnded(seeOther("/entrar")));
    // Keeps the two pages apart: a login that already has a second factor can't reach enrolment
    // with its password alone and so swap the key for a new one.
    if (pending->mustEnrol != enrolling)
        return withSecurity(seeOther(pending->mustEnrol ? "/entrar/ativar" : "/entrar/codigo"));
    // One comparison serves both forms, before a code is looked at or a key enrolled.
    if (request.method == u"POST" &&
        request.form.value(QStringLiteral("csrf")).toLatin1() != pending->csrf)
        return loginPage(request, QStringLiteral("O formulário expirou; entre de novo."), 403);
    // Past this point a request that isn't POST is a GET, which is what codePage and enrolPage's
    // `else` branch count on.
    if (request.method != u"POST" && request.method != u"GET") {
        return page(QStringLiteral("Método não aceito"), alert(request.method), nullptr, request,
                    405);
    }
    if (enrolling)
        return enrolPage(request, token, *pending);
    if (request.method == u"POST")
        return checkCode(request, token, *pending);
    return codePage(request, *pending);
}

// Draws the form without touching the pending login, so checkCode can show it again with a message
// and status after each failed try.
HttpResponse Portal::codePage(const HttpRequest &request, const PendingLogins::Pending &pending,
                              const QString &said, int status)
{
    // All four values go in with one `arg` call, so a name containing "%4" stays plain text
    // instead of drawing in the code field. An empty name gives way to the login.
    const QString body =
        QStringLiteral("%1<form method=\"post\" action=\"/entrar/codigo\" class=\"entrar\">"
                       "<input type=\"hidden\" name=\"csrf\" value=\"%2\"><p>%3, digite o código "
                       "que o aplicativo autenticador mostra.</p>%4"
                       "<button type=\"submit\" class=\"btn btn-primary\">Entrar</button>"
                       "<p class=\"form-text mt-3\">Sem o telefone, digite um dos códigos de "
                       "recuperação que recebeu ao ativar o segundo fator; cada um vale uma "
                       "vez.</p></form><p><a href=\"/entrar\">Entrar com outro login</a></p>")
            .arg(said.isEmpty() ? QString() : alert(said), QString::fromLatin1(pending.csrf),
                 html(pending.user.nome.isEmpty() ? pending.user.login : pending.user.nome),
                 codeField(true));
    return page(QStringLiteral("Código de acesso"), body, nullptr, request, status);
}

// Throttle first, then the code, then the count of failures. Every outcome that opens a session
// closes the pending login beforehand, so its token can't serve a second time; a wrong code leaves
// it open for another try.
HttpResponse Portal::checkCode(const HttpRequest &request, const QByteArray &token,
                               const PendingLogins::Pending &pending)
{
    const QString &login = pending.user.login;
    // The password's throttle holds the codes too: a code is guessed no faster than a password.
    if (const PortalSessions::Throttle throttle = m_sessions.throttled(login, request.peer)) {
        // `newlyPaused` limits the audit to the start of a pause instead of one entry for each try
        // during it.
        if (throttle.newlyPaused) {
            audit(login, request, QStringLiteral("segundo fator adiado"),
                  QStringLiteral("%1 falhas em %2 minutos")
                      .arg(PortalSessions::kMaxFailures)
                      .arg(PortalSessions::kFailureWindowMinutes));
        }
        // Returned before the code is read: during a pause even the right code gets 429, and none
        // is used up.
        return codePage(request, pending,
                        QStringLiteral("Muitas tentativas erradas. Espere alguns minutos e tente "
                                       "de novo."),
                        429);
    }
    const QString code = typedCode(request);
    QString why;
    // Stands for a wrong TOTP code and a wrong recovery code alike; only a replayed code changes
    // it. `why` carries the exact reason to the audit.
    QString said = QStringLiteral("Código errado.");
    try {
        PortalTotp totp(store());
        if (looksLikeTotp(code)) {
            // Taken and NotEnrolled return from within the switch; Replayed and Wrong leave it and
            // count as failures below.
            switch (totp.checkCode(login, code, QDateTime::currentSecsSinceEpoch())) {
            case PortalTotp::Verdict::Taken:
                m_pending.close(token);
                return withPendingEnded(openSession(request, pending.user, QStringLiteral("totp")));
            case PortalTotp::Verdict::NotEnrolled:
                // Taken away meanwhile: the settings may now ask for a new enrolment.
                m_pending.close(token);
                return withPendingEnded(
                    loginPage(request,
                              QStringLiteral("O segundo fator deste login foi desligado; entre de "
                                             "novo."),
                              409));
            case PortalTotp::Verdict::Replayed:
                why = QStringLiteral("codigo ja usado");
                said = QStringLiteral("Este código já foi usado. Espere o próximo que o "
                                      "aplicativo mostrar.");
                break;
            case PortalTotp::Verdict::Wrong:
                why = QStringLiteral("codigo errado");
                break;
            }
        } else if (const std::optional<int> left =
                       totp.useRecoveryCode(login, code, request.peer)) {
            // `left` is tested for being present, not for its size: the last recovery code leaves
            // 0 and still lets the person in.
            m_pending.close(token);
            const QString body =
                QStringLiteral("<div class=\"alert alert-warning\" id=\"recuperacao-usada\">Você "
                               "entrou com um código de recuperação; ele não vale mais. Restam "
                               "%1.</div><p>Perdeu o telefone? Peça a um administrador que "
                               "desligue o seu segundo fator, e ative-o de novo em "
                               "<a href=\"/segundo-fator\">Segundo fator</a>.</p>"
                               "<a class=\"btn btn-primary\" href=\"/\">Continuar</a>")
                    .arg(*left);
            // The page goes along with the new session so that the person sees how many codes
            // remain. It is built with a null session because openSession hasn't run yet at that
            // point.
            return withPendingEnded(
                openSession(request, pending.user, QStringLiteral("codigo de recuperacao"),
                            page(QStringLiteral("Código de recuperação"), body, nullptr, request)));
        } else {
            why = QStringLiteral("codigo de recuperacao errado");
        }
    } catch (const Failure &error) {
        // An error of the store returns before failed() below, so it doesn't bring the person
        // nearer to a pause.
        return codePage(request, pending, error.message(), 500);
    }
    // Recorded under the same login and peer that `throttled` looks up at the top, which is how
    // the next try learns of this one.
    m_sessions.failed(login, request.peer);
    audit(login, request, QStringLiteral("segundo fator recusado"),
          QStringLiteral("motivo=%1").arg(why));
    return codePage(request, pending, said, 401);
}

// Returns the recovery codes when the typed code proves the offered key. Otherwise it returns
// nothing and fills `secret` and `said`, from which the caller redraws the form. Callers check the
// form token and call it for a POST alone.
std::optional<QStringList> Portal::confirmEnrolment(const HttpRequest &request,
                                                    const QByteArray &offerKey,
                                                    const PortalUser &user, QByteArray &secret,
                                                    QString &said)
{
    // The key is looked up on the server by `offerKey`; the form never sends it back, so what gets
    // enrolled is what was offered.
    const std::optional<QByteArray> offered = m_pending.offered(offerKey);
    if (!offered) {
        // Without the old key the typed code can't be checked. The new key is stored before it is
        // shown, so the next POST finds it.
        secret = Totp::newSecret();
        m_pending.offer(offerKey, secret);
        said = QStringLiteral("A chave mostrada expirou. Leia esta, nova, no aplicativo.");
        return std::nullopt;
    }
    // Set before enrolling, so that after a wrong code or an error the page shows the same key and
    // the person needn't scan again.
    secret = *offered;
    try {
        const std::optional<QStringList> codes =
            PortalTotp(store()).enrol(user.login, secret, typedCode(request),
                                      QDateTime::currentSecsSinceEpoch(), request.peer);
        if (codes) {
            // Withdrawn only once the enrolment has succeeded; until then the offer has to survive
            // for another try.
            m_pending.withdraw(offerKey);
            return codes;
        }
    } catch (const Failure &error) {
        said = error.message();
        return std::nullopt;
    }
    audit(user.login, request, QStringLiteral("segundo fator recusado"),
          QStringLiteral("motivo=codigo errado na ativacao"));
    said = QStringLiteral("O código não é o desta chave. Confira a hora do telefone e digite o "
                          "código que o aplicativo mostra agora.");
    return std::nullopt;
}

// A GET offers a new key under the pending login's token, a POST confirms it. A POST that fails
// falls through to the form, with `secret` and `said` filled by confirmEnrolment.
HttpResponse Portal::enrolPage(const HttpRequest &request, const QByteArray &token,
                               const PendingLogins::Pending &pending)
{
    const QString title = QStringLiteral("Ativar o segundo fator");
    const QString why =
        QStringLiteral("<p>Para entrar no portal, %1 precisa de um segundo fator: "
                       "um código do aplicativo autenticador do telefone, além "
                       "da senha.</p>")
            .arg(html(pending.user.nome.isEmpty() ? pending.user.login : pending.user.nome));
    QByteArray secret;
    QString said;
    if (request.method == u"POST") {
        if (const auto codes = confirmEnrolment(request, token, pending.user, secret, said)) {
            // Reached when the key is already enrolled, so the session opens with the second
            // factor in place and the codes as its first page.
            m_pending.close(token);
            return withPendingEnded(openSession(request, pending.user,
                                                QStringLiteral("totp ativado agora"),
                                                page(QStringLiteral("Códigos de recuperação"),
                                                     recoveryCodesBody(*codes), nullptr, request)));
        }
    } else {
        // Shown once: asking again offers a new key, and the one before is worth nothing.
        secret = Totp::newSecret();
        m_pending.offer(token, secret);
    }
    // A message means the confirmation failed, hence 422; a GET leaves `said` empty and answers
    // 200.
    return page(title,
                why + enrolmentForm(QStringLiteral("/entrar/ativar"), pending.user, secret,
                                    pending.csrf, said),
                nullptr, request, said.isEmpty() ? 200 : 422);
}

// Enrolment by choice, within a session. The form token is checked first, then whether a factor
// exists, and only then is a key offered or confirmed. The "sessao:" prefix sets these offers
// apart from those that enrolPage keeps in m_pending under login tokens.
HttpResponse Portal::twoFactorPage(const HttpRequest &request, const Session &session)
{
    const QString title = QStringLiteral("Segundo fator");
    // A session's own token names the key offered to it: no other session can confirm it.
    const QByteArray offerKey = "sessao:" + session.csrf;
    const PortalTotp::State state = PortalTotp(store()).state(session.user.login);
    if (request.method == u"POST" &&
        request.form.value(QStringLiteral("csrf")).toLatin1() != session.csrf) {
        return refused(title, QStringLiteral("O formulário expirou; tente de novo."), session,
                       request, 403);
    }
    // An active factor ends the request here, so this page can't replace it. A POST gets 409, as
    // when the form was left open in one tab and confirmed in another.
    if (state.enrolled) {
        const QString body =
            QStringLiteral("<p id=\"totp-estado\">O segundo fator (TOTP) está ativo desde %1. "
                           "Restam %2 códigos de recuperação.</p><p>Perdeu o telefone ou os "
                           "códigos? Um administrador o desliga com <code>bilhetador --web-user "
                           "totp %3 --desligar</code>; depois, ative-o de novo aqui.</p>")
                .arg(state.since.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                     QString::number(state.recoveryCodesLeft), html(session.user.login));
        return page(title, body, &session, request, request.method == u"POST" ? 409 : 200);
    }
    QByteArray secret;
    QString said;
    if (request.method == u"POST") {
        // The session is already open, so unlike enrolPage this answers with the codes alone.
        if (const auto codes = confirmEnrolment(request, offerKey, session.user, secret, said)) {
            return page(QStringLiteral("Códigos de recuperação"), recoveryCodesBody(*codes),
                        &session, request);
        }
    } else {
        secret = Totp::newSecret();
        m_pending.offer(offerKey, secret);
    }
    const QString why =
        QStringLiteral("<p>Com o segundo fator, entrar pede, além da senha, o código que um "
                       "aplicativo autenticador mostra no telefone: quem souber a senha não entra "
                       "sem ele.</p>");
    return page(title,
                why + enrolmentForm(QStringLiteral("/segundo-fator"), session.user, secret,
                                    session.csrf, said),
                &session, request, said.isEmpty() ? 200 : 422);
}
