#include "portal.h"

#include "call/duration.h"
#include "common/failure.h"
#include "files/callexport.h"
#include "store/audittrail.h"
#include "store/callquery.h"
#include "store/callstore.h"
#include "tariff/money.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

const QByteArray kSessionCookie = "bilhetador_sessao";
const QByteArray kLoginCookie = "bilhetador_entrada";

QByteArray randomToken()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString html(const QString &text)
{
    return text.toHtmlEscaped();
}

HttpResponse redirect(const QByteArray &to)
{
    return {303, "text/plain; charset=utf-8", {}, {{"Location", to}}};
}

// The filter the query parameters give; a bad date is said in `problem`.
CallFilter filterOf(const HttpRequest &request, QString &problem)
{
    const QDate today = QDate::currentDate();
    CallFilter filter;
    filter.inicio = QDate(today.year(), today.month(), 1);
    filter.fim = filter.inicio.addMonths(1).addDays(-1);
    for (const auto &[name, date] : {std::pair{QStringLiteral("inicio"), &filter.inicio},
                                     std::pair{QStringLiteral("fim"), &filter.fim}}) {
        const QString given = request.query.value(name);
        if (given.isEmpty())
            continue;
        *date = QDate::fromString(given, Qt::ISODate);
        if (!date->isValid())
            problem =
                QStringLiteral("Data inválida em %1: \"%2\" (use AAAA-MM-DD).").arg(name, given);
    }
    if (problem.isEmpty() && filter.inicio > filter.fim)
        problem = QStringLiteral("O período começa depois de terminar.");
    filter.ramal = request.query.value(QStringLiteral("ramal")).trimmed();
    filter.codUsuario = request.query.value(QStringLiteral("senha")).trimmed();
    filter.setor = request.query.value(QStringLiteral("setor")).trimmed();
    filter.numberPart = request.query.value(QStringLiteral("numero")).trimmed();
    filter.classe = request.query.value(QStringLiteral("classe")).trimmed();
    filter.direcao = request.query.value(QStringLiteral("direcao")).trimmed();
    return filter;
}

// `ordem` names a column, with a '-' before it for the largest first; anything else is the
// default order, never SQL.
std::pair<CallQuery::Column, bool> orderOf(const HttpRequest &request)
{
    QString asked = request.query.value(QStringLiteral("ordem"));
    const bool descending = asked.startsWith(u'-');
    if (descending)
        asked.remove(0, 1);
    for (int column = 0; column < CallQuery::ColumnCount; ++column) {
        if (CallQuery::columnName(CallQuery::Column(column)) == asked)
            return {CallQuery::Column(column), !descending};
    }
    return {CallQuery::DataFinal, true};
}

QString cellOf(const QueriedCall &queried, CallQuery::Column column)
{
    return CallQuery::cellText(queried, column, QStringLiteral("dd/MM/yyyy"),
                               QStringLiteral("HH:mm:ss"));
}

QString scopeText(const PortalUser &user)
{
    const std::optional<CallScope> scope = user.scope();
    if (!scope)
        return QStringLiteral("todas");
    return QStringLiteral("setores=%1; ramais=%2; senhas=%3")
        .arg(scope->setores.join(u','), scope->ramais.join(u','), scope->codigos.join(u','));
}

QString parametersText(const HttpRequest &request)
{
    QStringList parts;
    for (auto it = request.query.cbegin(); it != request.query.cend(); ++it)
        parts << it.key() + u'=' + it.value();
    return parts.join(u'&');
}

} // namespace

Portal::Portal(const AppSettings &settings, bool https) : m_settings(settings), m_https(https) {}

Portal::~Portal() = default;

CallStore &Portal::store()
{
    const std::lock_guard guard(m_lock);
    std::unique_ptr<CallStore> &kept = m_stores[std::this_thread::get_id()];
    if (!kept) {
        kept = std::make_unique<CallStore>(m_settings.store,
                                           QStringLiteral("portal-%1").arg(m_stores.size()));
    }
    return *kept;
}

std::optional<CallFilter> Portal::scopedFilter(const HttpRequest &request, const Session &session,
                                               QString &problem) const
{
    CallFilter filter = filterOf(request, problem);
    if (!problem.isEmpty())
        return std::nullopt;
    filter.scope = session.user.scope();
    return filter;
}

CallStore &Portal::storeFor(const Session &session)
{
    CallStore &calls = store();
    calls.setMaskDigits(
        session.user.papel == PortalUser::Role::Administrador ? 0 : m_settings.store.maskDigits);
    return calls;
}

HttpResponse Portal::withSecurity(HttpResponse response) const
{
    response.headers.emplaceBack("Content-Security-Policy",
                                 "default-src 'self'; script-src 'self'; style-src 'self'; "
                                 "img-src 'self' data:; object-src 'none'; base-uri 'none'; "
                                 "frame-ancestors 'none'; form-action 'self'");
    response.headers.emplaceBack("X-Content-Type-Options", "nosniff");
    response.headers.emplaceBack("Referrer-Policy", "same-origin");
    response.headers.emplaceBack("Cache-Control", "no-store");
    if (m_https)
        response.headers.emplaceBack("Strict-Transport-Security", "max-age=31536000");
    return response;
}

HttpResponse Portal::page(const QString &title, const QString &body, const Session *session,
                          int status) const
{
    QString top;
    if (session) {
        top =
            QStringLiteral("<nav><a href=\"/chamadas\">Chamadas</a> · %1 (%2) "
                           "<form method=\"post\" action=\"/sair\" class=\"sair\">"
                           "<input type=\"hidden\" name=\"csrf\" value=\"%3\">"
                           "<button type=\"submit\">Sair</button></form></nav>")
                .arg(html(session->user.nome.isEmpty() ? session->user.login : session->user.nome),
                     PortalUser::roleName(session->user.papel), QString::fromLatin1(session->csrf));
    }
    const QString document =
        QStringLiteral("<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>%1 · Bilhetador</title></head><body>%2<main><h1>%1</h1>%3</main>"
                       "</body></html>")
            .arg(html(title), top, body);
    return withSecurity({status, "text/html; charset=utf-8", document.toUtf8(), {}});
}

HttpResponse Portal::handle(const HttpRequest &request)
{
    // A POST from another site is refused before anything is read of it.
    if (request.method == u"POST") {
        const QString expected =
            (m_https ? QStringLiteral("https://") : QStringLiteral("http://")) + request.host;
        if (request.origin != expected) {
            audit({}, request, QStringLiteral("pedido recusado"),
                  QStringLiteral("origem=%1").arg(request.origin));
            return page(QStringLiteral("Pedido recusado"),
                        QStringLiteral("<p>Este formulário veio de outro site.</p>"), nullptr, 403);
        }
    }
    if (request.path == u"/entrar") {
        if (request.method == u"POST")
            return logIn(request);
        return loginPage(request);
    }
    const std::optional<Session> session = sessionOf(request);
    if (!session)
        return withSecurity(redirect("/entrar"));
    if (request.path == u"/sair" && request.method == u"POST")
        return logOut(request, *session);
    if (request.method != u"GET")
        return page(QStringLiteral("Método não aceito"), {}, &*session, 405);
    if (request.path == u"/" || request.path == u"/chamadas")
        return callsPage(request, *session);
    if (request.path == u"/api/chamadas")
        return callsJson(request, *session);
    if (request.path == u"/exportar/chamadas.csv")
        return callsCsv(request, *session);
    if (request.path == u"/auditoria")
        return auditPage(request, *session);
    return page(QStringLiteral("Página não encontrada"), {}, &*session, 404);
}

HttpResponse Portal::loginPage(const HttpRequest &request, const QString &said, int status)
{
    const QByteArray token = request.cookies.value(QString::fromLatin1(kLoginCookie)).toLatin1();
    const QByteArray fresh = token.size() == 43 ? token : randomToken();
    const QString body =
        QStringLiteral("%1<form method=\"post\" action=\"/entrar\">"
                       "<input type=\"hidden\" name=\"csrf\" value=\"%2\">"
                       "<p><label>Login <input name=\"login\" autocomplete=\"username\" "
                       "required></label></p><p><label>Senha <input name=\"senha\" "
                       "type=\"password\" autocomplete=\"current-password\" required></label></p>"
                       "<p><button type=\"submit\">Entrar</button></p></form>")
            .arg(said.isEmpty() ? QString()
                                : QStringLiteral("<p role=\"alert\">%1</p>").arg(html(said)),
                 QString::fromLatin1(fresh));
    HttpResponse response = page(QStringLiteral("Entrar"), body, nullptr, status);
    response.headers.emplaceBack("Set-Cookie", kLoginCookie + '=' + fresh +
                                                   "; Path=/entrar; HttpOnly; SameSite=Strict" +
                                                   (m_https ? "; Secure" : ""));
    return response;
}

bool Portal::throttled(const QString &login, const QString &peer)
{
    const std::lock_guard guard(m_lock);
    const QDateTime since = QDateTime::currentDateTime().addSecs(-kFailureWindowMinutes * 60);
    for (const QString &key :
         {QStringLiteral("login:") + login, QStringLiteral("endereco:") + peer}) {
        QList<QDateTime> &times = m_failures[key];
        times.removeIf([&](const QDateTime &time) { return time < since; });
        if (times.size() >= kMaxFailures)
            return true;
    }
    return false;
}

void Portal::failed(const QString &login, const QString &peer)
{
    const std::lock_guard guard(m_lock);
    const QDateTime now = QDateTime::currentDateTime();
    m_failures[QStringLiteral("login:") + login].append(now);
    m_failures[QStringLiteral("endereco:") + peer].append(now);
}

HttpResponse Portal::logIn(const HttpRequest &request)
{
    const QString login = request.form.value(QStringLiteral("login")).trimmed();
    const QString token = request.cookies.value(QString::fromLatin1(kLoginCookie));
    if (token.isEmpty() || request.form.value(QStringLiteral("csrf")) != token)
        return loginPage(request, QStringLiteral("O formulário expirou; entre de novo."), 403);
    if (throttled(login, request.peer)) {
        audit(
            login, request, QStringLiteral("entrada adiada"),
            QStringLiteral("%1 falhas em %2 minutos").arg(kMaxFailures).arg(kFailureWindowMinutes));
        return loginPage(request,
                         QStringLiteral("Muitas tentativas erradas. Espere alguns minutos e tente "
                                        "de novo."),
                         429);
    }
    const std::optional<PortalUser> user = PortalUsers(store()).authenticate(
        login, request.form.value(QStringLiteral("senha")).toUtf8());
    if (!user) {
        failed(login, request.peer);
        audit(login, request, QStringLiteral("entrada recusada"), {});
        return loginPage(request, QStringLiteral("Login ou senha errados."), 401);
    }
    // A new session at each login: a token seen before the login is worth nothing after it.
    const QByteArray id = randomToken();
    {
        const std::lock_guard guard(m_lock);
        m_sessions.insert(id, Session{*user, randomToken(), QDateTime::currentDateTime()});
    }
    audit(user->login, request, QStringLiteral("entrada"),
          QStringLiteral("escopo=%1").arg(scopeText(*user)));
    HttpResponse response = withSecurity(redirect("/chamadas"));
    response.headers.emplaceBack("Set-Cookie", kSessionCookie + '=' + id +
                                                   "; Path=/; HttpOnly; SameSite=Strict" +
                                                   (m_https ? "; Secure" : ""));
    response.headers.emplaceBack("Set-Cookie", kLoginCookie + "=; Path=/entrar; Max-Age=0");
    return response;
}

std::optional<Portal::Session> Portal::sessionOf(const HttpRequest &request)
{
    const QByteArray id = request.cookies.value(QString::fromLatin1(kSessionCookie)).toLatin1();
    const std::lock_guard guard(m_lock);
    const auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    if (found->lastSeen.secsTo(now) > qint64(m_settings.web.sessionMinutes) * 60) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    found->lastSeen = now;
    return *found;
}

HttpResponse Portal::logOut(const HttpRequest &request, const Session &session)
{
    if (request.form.value(QStringLiteral("csrf")).toLatin1() != session.csrf)
        return page(QStringLiteral("Pedido recusado"), {}, &session, 403);
    {
        const std::lock_guard guard(m_lock);
        m_sessions.remove(request.cookies.value(QString::fromLatin1(kSessionCookie)).toLatin1());
    }
    audit(session.user.login, request, QStringLiteral("saida"), {});
    HttpResponse response = withSecurity(redirect("/entrar"));
    response.headers.emplaceBack("Set-Cookie", kSessionCookie + "=; Path=/; Max-Age=0");
    return response;
}

void Portal::audit(const QString &login, const HttpRequest &request, const QString &action,
                   const QString &details)
{
    AuditTrail(store()).record({login, request.peer, action, details});
}

HttpResponse Portal::callsPage(const HttpRequest &request, const Session &session)
{
    QString problem;
    const std::optional<CallFilter> filter = scopedFilter(request, session, problem);
    if (!filter)
        return page(QStringLiteral("Chamadas"),
                    QStringLiteral("<p role=\"alert\">%1</p>").arg(html(problem)), &session, 400);
    CallQuery query(storeFor(session), *filter);
    const CallQuery::Totals totals = query.totals();
    const auto [column, ascending] = orderOf(request);
    const qint64 pages = std::max<qint64>(1, (totals.calls + kPageRows - 1) / kPageRows);
    const qint64 pageNumber =
        std::clamp<qint64>(request.query.value(QStringLiteral("pagina")).toLongLong(), 1, pages);
    const QList<QueriedCall> rows =
        query.page(column, ascending, (pageNumber - 1) * kPageRows, kPageRows);

    QUrlQuery kept;
    for (auto it = request.query.cbegin(); it != request.query.cend(); ++it) {
        if (it.key() != u"ordem" && it.key() != u"pagina")
            kept.addQueryItem(it.key(), it.value());
    }
    QString table = QStringLiteral("<table><thead><tr>");
    for (int each = 0; each < CallQuery::ColumnCount; ++each) {
        const QString name = CallQuery::columnName(CallQuery::Column(each));
        QUrlQuery sorted = kept;
        sorted.addQueryItem(QStringLiteral("ordem"),
                            (each == column && ascending ? QStringLiteral("-") : QString()) + name);
        table += QStringLiteral("<th><a href=\"/chamadas?%1\">%2</a></th>")
                     .arg(html(sorted.toString(QUrl::FullyEncoded)), html(name));
    }
    table += QStringLiteral("</tr></thead><tbody>");
    for (const QueriedCall &queried : rows) {
        table += QStringLiteral("<tr>");
        for (int each = 0; each < CallQuery::ColumnCount; ++each)
            table +=
                QStringLiteral("<td>%1</td>").arg(html(cellOf(queried, CallQuery::Column(each))));
        table += QStringLiteral("</tr>");
    }
    table += QStringLiteral("</tbody></table>");
    const QString body =
        QStringLiteral("<form method=\"get\" action=\"/chamadas\">"
                       "<label>De <input name=\"inicio\" type=\"date\" value=\"%1\"></label> "
                       "<label>até <input name=\"fim\" type=\"date\" value=\"%2\"></label> "
                       "<label>Ramal <input name=\"ramal\" value=\"%3\"></label> "
                       "<label>Código <input name=\"senha\" value=\"%4\"></label> "
                       "<label>Setor <input name=\"setor\" value=\"%5\"></label> "
                       "<label>Número <input name=\"numero\" value=\"%6\"></label> "
                       "<button type=\"submit\">Consultar</button></form>"
                       "<p id=\"totais\">%7 chamadas · duração %8 · custo %9 · página %10 de %11"
                       "</p><p><a href=\"/exportar/chamadas.csv?%12\">Planilha (todas as "
                       "chamadas da consulta)</a></p>%13")
            .arg(filter->inicio.toString(Qt::ISODate), filter->fim.toString(Qt::ISODate),
                 html(filter->ramal), html(filter->codUsuario), html(filter->setor),
                 html(filter->numberPart))
            .arg(totals.calls)
            .arg(durationText(totals.seconds), Money::fromUnits(totals.costUnits).toMoneyText())
            .arg(pageNumber)
            .arg(pages)
            .arg(html(kept.toString(QUrl::FullyEncoded)), table);
    audit(session.user.login, request, QStringLiteral("pagina"),
          QStringLiteral("%1; %2; escopo=%3; linhas=%4")
              .arg(request.path, parametersText(request), scopeText(session.user))
              .arg(rows.size()));
    return page(QStringLiteral("Chamadas"), body, &session);
}

HttpResponse Portal::callsJson(const HttpRequest &request, const Session &session)
{
    QString problem;
    const std::optional<CallFilter> filter = scopedFilter(request, session, problem);
    if (!filter) {
        return withSecurity({400,
                             "application/json",
                             QJsonDocument(QJsonObject{{QStringLiteral("erro"), problem}}).toJson(),
                             {}});
    }
    CallQuery query(storeFor(session), *filter);
    const CallQuery::Totals totals = query.totals();
    const auto [column, ascending] = orderOf(request);
    const qint64 pageNumber =
        std::max<qint64>(1, request.query.value(QStringLiteral("pagina")).toLongLong());
    QJsonArray rows;
    for (const QueriedCall &queried :
         query.page(column, ascending, (pageNumber - 1) * kPageRows, kPageRows)) {
        QJsonObject row;
        for (int each = 0; each < CallQuery::ColumnCount; ++each)
            row.insert(CallQuery::columnName(CallQuery::Column(each)),
                       cellOf(queried, CallQuery::Column(each)));
        rows.append(row);
    }
    const QJsonObject answer{
        {QStringLiteral("chamadas"), totals.calls},
        {QStringLiteral("segundos"), totals.seconds},
        {QStringLiteral("custo"), Money::fromUnits(totals.costUnits).toPlainText()},
        {QStringLiteral("pagina"), pageNumber},
        {QStringLiteral("linhas"), rows}};
    audit(session.user.login, request, QStringLiteral("api"),
          QStringLiteral("%1; escopo=%2; linhas=%3")
              .arg(parametersText(request), scopeText(session.user))
              .arg(rows.size()));
    return withSecurity(
        {200, "application/json", QJsonDocument(answer).toJson(QJsonDocument::Compact), {}});
}

HttpResponse Portal::callsCsv(const HttpRequest &request, const Session &session)
{
    QString problem;
    const std::optional<CallFilter> filter = scopedFilter(request, session, problem);
    if (!filter)
        return page(QStringLiteral("Planilha"),
                    QStringLiteral("<p role=\"alert\">%1</p>").arg(html(problem)), &session, 400);
    CallQuery query(storeFor(session), *filter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const qint64 written = writeCallsCsv(query, buffer, SpreadsheetEncoding::Utf8WithBom,
                                         QStringLiteral("a planilha"));
    audit(session.user.login, request, QStringLiteral("exportacao"),
          QStringLiteral("chamadas.csv; %1; escopo=%2; linhas=%3")
              .arg(parametersText(request), scopeText(session.user))
              .arg(written));
    return withSecurity({200,
                         "text/csv; charset=utf-8",
                         bytes,
                         {{"Content-Disposition", "attachment; filename=\"chamadas.csv\""}}});
}

HttpResponse Portal::auditPage(const HttpRequest &request, const Session &session)
{
    if (session.user.papel != PortalUser::Role::Administrador) {
        audit(session.user.login, request, QStringLiteral("pagina recusada"), request.path);
        return page(QStringLiteral("Auditoria"),
                    QStringLiteral("<p role=\"alert\">Só administradores veem a auditoria.</p>"),
                    &session, 403);
    }
    AuditTrail trail(store());
    const auto broken = trail.firstBroken();
    QString body = broken ? QStringLiteral("<p role=\"alert\">A corrente está quebrada na linha "
                                           "%1: %2.</p>")
                                .arg(broken->cod)
                                .arg(html(broken->why))
                          : QStringLiteral("<p>A corrente de hashes está inteira.</p>");
    body += QStringLiteral("<table><thead><tr><th>Cod</th><th>Momento</th><th>Login</th>"
                           "<th>Endereço</th><th>Ação</th><th>Detalhes</th></tr></thead><tbody>");
    for (const AuditTrail::Row &row : trail.latest(kAuditRows)) {
        body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                               "<td>%6</td></tr>")
                    .arg(row.cod)
                    .arg(row.momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                         html(row.entry.login), html(row.entry.endereco), html(row.entry.acao),
                         html(row.entry.detalhes));
    }
    body += QStringLiteral("</tbody></table>");
    audit(session.user.login, request, QStringLiteral("pagina"), request.path);
    return page(QStringLiteral("Auditoria"), body, &session);
}
