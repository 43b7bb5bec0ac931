/*
 * Writes the portal's audit entries and shows the latest of them to administrators. auditAnswer
 * puts a request's path, parameters, scope and row count into one text and hands it to audit,
 * which records it through the calling thread's own store. auditPage verifies the trail, reads its
 * rows and only then records the visit, so a visit shows in the table from the next one on.
 */
#include "portal.h"

#include "portalcommon.h"
#include "portalhtml.h"
#include "store/audittrail.h"

// What the portal writes of each thing done through it, and the page that shows it.

using namespace PortalHtml;

namespace {

QString parametersText(const HttpRequest &request)
{
    QStringList parts;
    for (auto it = request.query.cbegin(); it != request.query.cend(); ++it)
        parts << it.key() + u'=' + it.value();
    return parts.join(u'&');
}

} // namespace

void Portal::audit(const QString &login, const HttpRequest &request, const QString &action,
                   const QString &details)
{
    AuditTrail(store()).record({login, request.peer, action, details});
}

// A request for /api/custos with por=ramal that gave 100 rows starts its details with
// `/api/custos; por=ramal;` and ends them with `linhas=100`. Without parameters the second part is
// empty, but its separators stay.
void Portal::auditAnswer(const Session &session, const HttpRequest &request, const QString &action,
                         qint64 rows)
{
    audit(session.user.login, request, action,
          QStringLiteral("%1; %2; escopo=%3; linhas=%4")
              .arg(request.path, parametersText(request), scopeText(session.user))
              .arg(rows));
}

HttpResponse Portal::auditPage(const HttpRequest &request, const Session &session)
{
    // The refusal is recorded under an action of its own, before anything of the trail is read.
    if (session.user.papel != PortalUser::Role::Administrador) {
        audit(session.user.login, request, QStringLiteral("pagina recusada"), request.path);
        return refused(QStringLiteral("Auditoria"),
                       QStringLiteral("Só administradores veem a auditoria."), session, request,
                       403);
    }
    AuditTrail trail(store());
    const AuditTrail::Verdict verdict = trail.verify();
    QString body =
        verdict.whole ? QStringLiteral("<p>%1</p>").arg(html(verdict.said)) : alert(verdict.said);
    QList<QStringList> rows;
    for (const AuditTrail::Row &row : trail.latest(kAuditRows)) {
        rows.append({QString::number(row.cod),
                     row.momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), row.entry.login,
                     row.entry.endereco, row.entry.acao, row.entry.detalhes});
    }
    body += table({QStringLiteral("Cod"), QStringLiteral("Momento"), QStringLiteral("Login"),
                   QStringLiteral("Endereço"), QStringLiteral("Ação"), QStringLiteral("Detalhes")},
                  rows);
    audit(session.user.login, request, QStringLiteral("pagina"), request.path);
    return page(QStringLiteral("Auditoria"), body, &session, request);
}
