/*
 * Shows administrators the newest webhook deliveries with their state, tries and answer.
 * webhooksPage refuses other roles before reading anything, writes an introduction that depends on
 * whether a URL is configured, then turns each queued delivery into a table row.
 */
#include "portal.h"
#include "portalhtml.h"
#include "store/webhookqueue.h"
#include "webhook/webhooksender.h"

using namespace PortalHtml;

namespace {

// The page has no paging: older deliveries drop out of view but aren't touched.
constexpr int kWebhookRows = 100;

// An invalid moment gives an empty cell, as for a delivery without a sent time.
QString when(const QDateTime &moment)
{
    return moment.isValid() ? moment.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
}

// "101–150, 153" for the runs of a batch's Cods.
QString callsText(const WebhookQueue::Delivery &delivery)
{
    QStringList runs;
    qint64 count = 0;
    for (const auto &[first, last] : delivery.callRuns) {
        runs << (first == last ? QString::number(first)
                               : QStringLiteral("%1–%2").arg(first).arg(last));
        // Both ends of a run belong to it, hence the + 1: runs 101–150 and 153–153 count 50 + 1
        // and give "51 (Cod 101–150, 153)".
        count += last - first + 1;
    }
    // No runs give an empty cell instead of a zero with empty brackets.
    return runs.isEmpty() ? QString()
                          : QStringLiteral("%1 (Cod %2)").arg(count).arg(runs.join(u", "));
}

} // namespace

HttpResponse Portal::webhooksPage(const HttpRequest &request, const Session &session)
{
    if (session.user.papel != PortalUser::Role::Administrador) {
        audit(session.user.login, request, QStringLiteral("pagina recusada"), request.path);
        return refused(QStringLiteral("Webhooks"),
                       QStringLiteral("Só administradores veem as entregas de webhooks."), session,
                       request, 403);
    }
    QString body;
    if (m_settings.webhook.configured()) {
        body = QStringLiteral("<p>As últimas entregas a <code>%1</code>.</p>")
                   .arg(html(WebhookSender::shownUrl(m_settings.webhook.url)));
    } else {
        // The table is still drawn without a URL, as the queue may hold earlier deliveries.
        body = QStringLiteral("<p>[Webhook] url não está preenchido nas configurações: nada "
                              "é enviado. As entregas abaixo são de antes.</p>");
    }
    QList<QStringList> rows;
    for (const WebhookQueue::Delivery &delivery : WebhookQueue(store()).newest(kWebhookRows)) {
        // Eight cells in the order of the eight headings below; change both together.
        rows.append({QString::number(delivery.cod), when(delivery.created),
                     WebhookQueue::eventName(delivery.event), callsText(delivery),
                     WebhookQueue::stateName(delivery.state), QString::number(delivery.tries),
                     when(delivery.sent), delivery.answer});
    }
    body += rows.isEmpty() ? QStringLiteral("<p>Nenhuma entrega ainda.</p>")
                           : table({QStringLiteral("Id"), QStringLiteral("Criado"),
                                    QStringLiteral("Evento"), QStringLiteral("Chamadas"),
                                    QStringLiteral("Estado"), QStringLiteral("Tentativas"),
                                    QStringLiteral("Entregue"), QStringLiteral("Resposta")},
                                   rows);
    audit(session.user.login, request, QStringLiteral("pagina"), request.path);
    return page(QStringLiteral("Webhooks"), body, &session, request);
}
