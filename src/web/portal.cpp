/*
 * Answers the portal's HTTP requests. handle times and counts each one around answer, which checks
 * the Host name, then the Origin of a POST, then serves what needs no session (metrics, static
 * files, login), and only then looks for a session and a page in the route table. Pages built on
 * calls can go through answerQuery, which turns the URL's parameters into a filter, adds the
 * user's scope and runs on the calling thread's own store. Most state is set in the constructor;
 * the stores, one per thread, are opened as threads first ask for them.
 */
#include "portal.h"

#include "portalcommon.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "peeraddress.h"
#include "portalhtml.h"
#include "store/audittrail.h"
#include "store/callquery.h"
#include "store/callstore.h"
#include "store/storefigures.h"

#include <algorithm>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QUrlQuery>

using namespace PortalHtml;

namespace {

// Bootstrap and Chart.js as Debian installs them; the portal's own two files are built in.
struct StaticFile
{
    // The path is the exact key a request is matched against; the file is read from disk or, when
    // it starts with ":/", from the resources built into the program.
    QString path;
    QString file;
    QByteArray contentType;
};
const StaticFile kStaticFiles[] = {
    {QStringLiteral("/estatico/bootstrap.min.css"),
     QStringLiteral("/usr/share/javascript/bootstrap5/css/bootstrap.min.css"), "text/css"},
    {QStringLiteral("/estatico/bootstrap.bundle.min.js"),
     QStringLiteral("/usr/share/javascript/bootstrap5/js/bootstrap.bundle.min.js"),
     "text/javascript"},
    {QStringLiteral("/estatico/chart.min.js"),
     QStringLiteral("/usr/share/javascript/chart.js/chart.min.js"), "text/javascript"},
    {QStringLiteral("/estatico/painel.js"), QStringLiteral(":/web/painel.js"), "text/javascript"},
    {QStringLiteral("/estatico/portal.css"), QStringLiteral(":/web/portal.css"), "text/css"},
    {QStringLiteral("/estatico/icone.svg"), QStringLiteral(":/web/icone.svg"), "image/svg+xml"},
    {QStringLiteral("/api/openapi.json"), QStringLiteral(":/web/openapi.json"), "application/json"},
};

// The pages /metrics counts by name; a file or second step under a folder counts as the folder,
// any other path as "outra", so that no request adds a name.
const QStringList kCountedPages = {
    QStringLiteral("/"),
    QStringLiteral("/chamadas"),
    QStringLiteral("/custos"),
    QStringLiteral("/api/chamadas"),
    QStringLiteral("/api/custos"),
    QStringLiteral("/chamadas-perdidas"),
    QStringLiteral("/api/chamadas-perdidas"),
    QStringLiteral("/exportar/chamadas.csv"),
    QStringLiteral("/exportar/chamadas.xlsx"),
    QStringLiteral("/exportar/chamadas.pdf"),
    QStringLiteral("/auditoria"),
    QStringLiteral("/webhooks"),
    QStringLiteral("/estacoes"),
    QStringLiteral("/api/estacoes"),
    QStringLiteral("/exportacoes"),
    QStringLiteral("/api/exportacoes"),
    QStringLiteral("/entrar"),
    QStringLiteral("/entrar/"),
    QStringLiteral("/sair"),
    QStringLiteral("/sair-de-todas"),
    QStringLiteral("/segundo-fator"),
    QStringLiteral("/estatico/"),
    QStringLiteral("/api/openapi.json"),
    QStringLiteral("/favicon.ico"),
    QStringLiteral("/metrics"),
};

// Folds what stands under a folder into one name: "/estatico/portal.css" counts as "/estatico/".
// Other paths come back as they are, and it is the list given to m_metrics that bounds the names.
QString countedPage(const QString &path)
{
    for (const char *folder : {"/estatico/", "/entrar/"}) {
        if (path.startsWith(QLatin1String(folder)))
            return QLatin1String(folder);
    }
    return path;
}

// The filter the query parameters give; a bad date is said in `problem`.
CallFilter filterOf(const HttpRequest &request, QString &problem)
{
    const QDate today = QDate::currentDate();
    CallFilter filter;
    filter.inicio = QDate(today.year(), today.month(), 1);
    // The last day is reached from the first of the next month, so its length needs no table: from
    // 1 February 2024, 1 March less a day gives the 29th.
    filter.fim = filter.inicio.addMonths(1).addDays(-1);
    for (const auto &[name, date] : {std::pair{QStringLiteral("inicio"), &filter.inicio},
                                     std::pair{QStringLiteral("fim"), &filter.fim}}) {
        // A date left out keeps its default from the current month, so giving one alone can still
        // fail the order check below: an inicio in next month starts after this month's end.
        const QString given = request.query.value(name);
        if (given.isEmpty())
            continue;
        *date = QDate::fromString(given, Qt::ISODate);
        if (!date->isValid())
            problem = QStringLiteral("Data inválida em %1: %2 (use AAAA-MM-DD).")
                          .arg(name, quotedText(given));
    }
    // Compared only when both dates were valid, so that the message about a bad date is not
    // replaced by one about the order.
    if (problem.isEmpty() && filter.inicio > filter.fim)
        problem = QStringLiteral("O período começa depois de terminar.");
    filter.ramal = request.query.value(QStringLiteral("ramal")).trimmed();
    filter.codUsuario = request.query.value(QStringLiteral("senha")).trimmed();
    filter.setor = request.query.value(QStringLiteral("setor")).trimmed();
    filter.numberPart = request.query.value(QStringLiteral("numero")).trimmed();
    filter.classe = request.query.value(QStringLiteral("classe")).trimmed();
    filter.direcao = request.query.value(QStringLiteral("direcao")).trimmed();
    static const std::pair<const char *, CallFilter::Missed> kMissed[] = {
        {"", CallFilter::Missed::Any},
        {"todas", CallFilter::Missed::All},
        {"retornadas", CallFilter::Missed::Returned},
        {"nao-retornadas", CallFilter::Missed::NotReturned}};
    const QString missed = request.query.value(QStringLiteral("perdidas")).trimmed();
    // An absent parameter reads as empty text and matches the first entry, Any, so only a value
    // that is given and unknown ends in a problem.
    const auto chosen = std::find_if(std::begin(kMissed), std::end(kMissed), [&](const auto &each) {
        return missed == QLatin1String(each.first);
    });
    if (chosen == std::end(kMissed) && problem.isEmpty())
        problem = QStringLiteral("Valor inválido em perdidas: %1 (use todas, retornadas ou "
                                 "nao-retornadas).")
                      .arg(quotedText(missed));
    else if (chosen != std::end(kMissed))
        filter.missed = chosen->second;
    // Left out, the filter keeps the view it was built with. An earlier problem is never
    // overwritten here.
    if (const QString view = request.query.value(QStringLiteral("ver")).trimmed();
        !view.isEmpty()) {
        if (const auto named = callViewNamed(view))
            filter.view = *named;
        else if (problem.isEmpty())
            problem = QStringLiteral("Visão inválida em ver: %1 (use chamadas ou pernas).")
                          .arg(quotedText(view));
    }
    return filter;
}

// A Host header's name, without its port, as names are compared.
QString hostName(const QString &host)
{
    // Examples: "Portal.Example:8080" gives "portal.example", and "[::1]:8080" gives "::1". Both
    // the configured names and the Host header pass through here, so they must be reduced in the
    // same way to match.
    QString name = host.trimmed().toLower();
    if (name.startsWith(u'['))
        name = name.mid(1, name.indexOf(u']') - 1);
    else if (name.count(u':') == 1)
        name.truncate(name.indexOf(u':'));
    // A name may be written with the root's dot at its end; "portal.example." is the same host as
    // "portal.example".
    if (name.endsWith(u'.'))
        name.chop(1);
    return name;
}

QSet<QString> namesAnswered(const WebSettings &web)
{
    QSet<QString> names;
    for (const QString &each : web.hosts)
        names.insert(hostName(each));
    // Configured names replace the machine's own: once one is given, localhost and the local
    // addresses are answered only if listed too.
    if (!names.isEmpty())
        return names;
    const QString machine = QHostInfo::localHostName().toLower();
    names << QStringLiteral("localhost") << hostName(web.listen) << machine
          << QSysInfo::machineHostName().toLower();
    if (const QString domain = QHostInfo::localDomainName().toLower(); !domain.isEmpty())
        names << machine + u'.' + domain;
    // Listening on every address, the portal is reached by any of them.
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        names << address.toString().toLower();
    return names;
}

} // namespace

// A 303 makes the browser fetch the new address with GET, even after a POST, so reloading the page
// it lands on does not send the form again.
HttpResponse redirect(const QByteArray &to)
{
    return {303, "text/plain; charset=utf-8", {}, {{"Location", to}}};
}

// A user without a scope sees every call, written as "todas". With one, an empty list still shows
// its label: "setores=vendas; ramais=; senhas=".
QString scopeText(const PortalUser &user)
{
    const std::optional<CallScope> scope = user.scope();
    if (!scope)
        return QStringLiteral("todas");
    // The three texts go in with one call to arg, so a "%2" inside a sector's name stays as text
    // and is not taken for the next place to fill.
    return QStringLiteral("setores=%1; ramais=%2; senhas=%3")
        .arg(scope->setores.join(u','), scope->ramais.join(u','), scope->codigos.join(u','));
}

// m_directory stays null when no directory is configured, so test it before use. m_hosts is worked
// out once, here: without configured names, an address the machine gains later is not answered
// until the portal is built again.
Portal::Portal(const AppSettings &settings, bool https, std::chrono::seconds figuresLifetime)
    : m_settings(settings), m_https(https),
      m_sessions(settings.web.sessionMinutes, settings.web.sessionHours),
      m_apiGate(settings.web.apiRequestsPerMinute),
      m_directory(settings.web.directory.configured()
                      ? std::make_unique<DirectoryLogin>(settings.web.directory)
                      : nullptr),
      m_panels(figuresLifetime), m_totals(figuresLifetime), m_orders(figuresLifetime, kOrdersKept),
      m_pagedOnce(figuresLifetime), m_hosts(namesAnswered(settings.web)), m_metrics(kCountedPages),
      m_exports(exportJobsFor(settings))
{
    // Read once: every page asks for them. One the system lacks is answered as not found.
    for (const StaticFile &each : kStaticFiles) {
        QFile file(each.file);
        if (file.open(QIODevice::ReadOnly))
            m_staticFiles.insert(each.path, {each.contentType, file.readAll()});
    }
}

Portal::~Portal() = default;

// Gives each thread a CallStore of its own, opened on its first call. The lock covers only the
// map; the store is then used outside it, so the reference must not be handed to another thread.
CallStore &Portal::store()
{
    const std::lock_guard guard(m_storesLock);
    // Looking the thread up already adds its empty slot, so the size below counts it and the first
    // store is named "portal-1". If opening throws, the slot stays empty and the next call tries
    // again.
    std::unique_ptr<CallStore> &kept = m_stores[std::this_thread::get_id()];
    if (!kept) {
        kept = std::make_unique<CallStore>(m_settings.store,
                                           QStringLiteral("portal-%1").arg(m_stores.size()));
    }
    return *kept;
}

// The problem must come in empty, since any text in it means refusal. The scope is taken from the
// session's user and never from the request, so no parameter can widen what the user sees.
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
    // Set on every call because the thread's store outlives the request: otherwise an
    // Administrador's setting would still hold for the next user served by the same thread.
    calls.setMaskDigits(
        session.user.papel == PortalUser::Role::Administrador ? 0 : m_settings.store.maskDigits);
    return calls;
}

// Appends its headers without looking for ones already there, so pass a response through it once.
// The policy admits scripts and styles from the portal's own address only: inline ones do not run
// and must go into a file under /estatico/.
HttpResponse Portal::withSecurity(HttpResponse response) const
{
    response.headers.emplaceBack("Content-Security-Policy",
                                 "default-src 'self'; script-src 'self'; style-src 'self'; "
                                 "img-src 'self' data:; object-src 'none'; base-uri 'none'; "
                                 "frame-ancestors 'none'; form-action 'self'");
    response.headers.emplaceBack("X-Content-Type-Options", "nosniff");
    response.headers.emplaceBack("Referrer-Policy", "same-origin");
    response.headers.emplaceBack("Cache-Control", "no-store");
    // Sent only when the portal itself serves HTTPS; behind a proxy that ends TLS, m_https can be
    // false and the header is left out. The age is in seconds, 365 days.
    if (m_https)
        response.headers.emplaceBack("Strict-Transport-Security", "max-age=31536000");
    return response;
}

// X-Forwarded-Proto counts only when the peer is on this machine or the request came through a
// trusted proxy, since any other client could write it. The POST check and the cookies both rest
// on this answer.
bool Portal::browserUsesHttps(const HttpRequest &request) const
{
    return m_https || ((request.fromLoopback || !request.proxy.isEmpty()) &&
                       request.forwardedProto == u"https");
}

QByteArray Portal::cookie(const QByteArray &name, const QByteArray &value, const QByteArray &path,
                          const HttpRequest &request) const
{
    // Secure is added only when the browser is on HTTPS, as over plain HTTP it could refuse the
    // cookie and no login would hold. No age is given, so the cookie lasts as long as the
    // browser's session. Name, value and path go in unescaped and must hold no semicolon.
    return name + '=' + value + "; Path=" + path + "; HttpOnly; SameSite=Strict" +
           (browserUsesHttps(request) ? "; Secure" : "");
}

HttpResponse Portal::page(const QString &title, const QString &body, const Session *session,
                          const HttpRequest &request, int status) const
{
    // The last field is true only for the panel at "/" answered with 200, so an error shown at
    // that path does not set it.
    Document document{title, {}, body, request.path == u"/" && status == 200};
    if (session) {
        // Shows the login when the user has no name. The session's csrf goes along to the
        // navigation.
        document.navigation = navigation(
            request.path, session->user.nome.isEmpty() ? session->user.login : session->user.nome,
            session->user.papel == PortalUser::Role::Administrador, session->csrf);
    }
    return withSecurity({status, "text/html; charset=utf-8", documentText(document).toUtf8(), {}});
}

HttpResponse Portal::refused(const QString &title, const QString &why, const Session &session,
                             const HttpRequest &request, int status) const
{
    return page(title, alert(why), &session, request, status);
}

// Looks only in the map filled at construction and never on disk, so a path with ".." in it is
// simply not found.
HttpResponse Portal::staticFile(const QString &path) const
{
    const auto found = m_staticFiles.constFind(path);
    if (found == m_staticFiles.cend())
        return withSecurity({404, "text/plain; charset=utf-8", "Arquivo não encontrado.", {}});
    // Does not go through withSecurity, whose "no-store" would contradict the hour of caching
    // given here.
    return {200,
            found->first,
            found->second,
            {{"Cache-Control", "max-age=3600"}, {"X-Content-Type-Options", "nosniff"}}};
}

// Only a Failure is counted as a store error, and it is thrown on for the caller to answer. Any
// other exception passes through uncounted.
HttpResponse Portal::handle(const HttpRequest &request)
{
    const auto started = std::chrono::steady_clock::now();
    try {
        HttpResponse response = answer(request);
        m_metrics.countRequest(countedPage(request.path),
                               std::chrono::steady_clock::now() - started);
        return response;
    } catch (const Failure &) {
        m_metrics.countStoreError();
        m_metrics.countRequest(countedPage(request.path),
                               std::chrono::steady_clock::now() - started);
        throw;
    }
}

HttpResponse Portal::answer(const HttpRequest &request)
{
    // Another site whose name was pointed at this machine (DNS rebinding) reaches the portal with
    // its own name in Host: nothing of the portal is its to read or to post to.
    if (!m_hosts.contains(hostName(request.host))) {
        return withSecurity(
            {421, "text/plain; charset=utf-8", "Este portal não atende por este nome.\n", {}});
    }
    // A POST from another site is refused before anything is read of it.
    if (request.method == u"POST") {
        const QString expected =
            (browserUsesHttps(request) ? QStringLiteral("https://") : QStringLiteral("http://")) +
            request.host;
        if (request.origin != expected) {
            // No session has been looked for yet, so the audit gets an empty user and the page no
            // navigation.
            audit({}, request, QStringLiteral("pedido recusado"),
                  QStringLiteral("origem=%1").arg(request.origin));
            return page(QStringLiteral("Pedido recusado"),
                        alert(QStringLiteral("Este formulário veio de outro site.")), nullptr,
                        request, 403);
        }
    }
    // With metrics turned off, the path goes on like any other: to the login without a session, to
    // 404 with one.
    if (request.path == u"/metrics" && m_settings.web.metrics)
        return metricsAnswer(request);
    // Static files come before the session check because the login page is shown to people who
    // have none yet.
    if (request.path.startsWith(u"/estatico/") && request.method == u"GET")
        return staticFile(request.path);
    if (request.path == u"/api/openapi.json" && request.method == u"GET")
        return staticFile(request.path);
    if (request.path == u"/favicon.ico" && request.method == u"GET")
        return staticFile(QStringLiteral("/estatico/icone.svg"));
    if (request.path == u"/entrar") {
        if (request.method == u"POST")
            return logIn(request);
        return loginPage(request);
    }
    if (request.path.startsWith(u"/entrar/"))
        return secondStep(request);
    std::optional<HttpResponse> apiRefusal;
    const std::optional<Session> session =
        ApiGate::isFor(request) ? apiSessionOf(request, apiRefusal) : sessionOf(request);
    // Tested before the missing session: an API client refused by the gate must get that answer,
    // not a redirect to the login page.
    if (apiRefusal)
        return *apiRefusal;
    if (!session)
        return withSecurity(redirect("/entrar"));
    if (request.path == u"/sair" && request.method == u"POST")
        return logOut(request, *session, false);
    if (request.path == u"/sair-de-todas" && request.method == u"POST")
        return logOut(request, *session, true);
    if (request.path == u"/segundo-fator")
        return twoFactorPage(request, *session);
    // What follows is reached by GET only, so a page that takes a POST has to be handled above
    // this line. A GET of "/sair" passes and ends as 404, having no route.
    if (request.method != u"GET")
        return refused(QStringLiteral("Método não aceito"), request.method, *session, request, 405);
    using Route = HttpResponse (Portal::*)(const HttpRequest &, const Session &);
    // Paths are compared whole, so "/custos/" is not "/custos". A page added here also belongs in
    // kCountedPages, or /metrics will not count it by its name.
    static const std::pair<QStringView, Route> routes[] = {
        {u"/", &Portal::panelPage},
        {u"/chamadas", &Portal::callsPage},
        {u"/custos", &Portal::costsPage},
        {u"/api/chamadas", &Portal::callsJson},
        {u"/api/custos", &Portal::costsJson},
        {u"/chamadas-perdidas", &Portal::missedPage},
        {u"/api/chamadas-perdidas", &Portal::missedJson},
        {u"/exportar/chamadas.csv", &Portal::callsCsv},
        {u"/exportar/chamadas.xlsx", &Portal::callsXlsx},
        {u"/exportar/chamadas.pdf", &Portal::callsPdf},
        {u"/auditoria", &Portal::auditPage},
        {u"/webhooks", &Portal::webhooksPage},
        {u"/estacoes", &Portal::stationsPage},
        {u"/api/estacoes", &Portal::stationsJson},
        {u"/exportacoes", &Portal::exportsPage},
        {u"/api/exportacoes", &Portal::exportsJson},
    };
    for (const auto &[path, route] : routes) {
        if (request.path == path)
            return (this->*route)(request, *session);
    }
    return refused(QStringLiteral("Página não encontrada"), request.path, *session, request, 404);
}

// A bad filter is answered with 400 before a store is touched. The query lives only for the call,
// so the function given must finish its response inside it and keep no reference to the query.
HttpResponse Portal::answerQuery(const QString &title, const HttpRequest &request,
                                 const Session &session,
                                 const std::function<HttpResponse(CallQuery &)> &answer)
{
    QString problem;
    const std::optional<CallFilter> filter = scopedFilter(request, session, problem);
    if (!filter)
        return refused(title, problem, session, request, 400);
    CallQuery query(storeFor(session), *filter);
    return answer(query);
}
