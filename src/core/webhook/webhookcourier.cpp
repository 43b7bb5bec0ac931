/*
 * Drains the webhook queue on a thread of its own. Each pass of run() makes sure there is a
 * sender, then sendDue() takes one due delivery at a time, builds its body, posts it and records
 * the outcome before it takes the next. Failures of the store or the settings end the pass and
 * reach the handler given to runPass(), while a refused post is only an outcome kept in the queue.
 */
#include "webhook/webhookcourier.h"

#include "common/failure.h"
#include "common/privatefiles.h"
#include "store/callstore.h"
#include "webhook/webhooksender.h"

#include <atomic>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString uniqueConnectionName()
{
    // Atomic because couriers on different threads may ask for a name at the same time, and two
    // connections must not share one.
    static std::atomic<int> next = 0;
    return QStringLiteral("Webhooks%1").arg(++next);
}

} // namespace

// The thread is the last member: the settings and the callback that run() uses are built before it
// and destroyed after it.
WebhookCourier::WebhookCourier(const AppSettings &settings,
                               std::function<void(const QString &)> say)
    : m_settings(settings), m_say(std::move(say)),
      m_thread(kLookEvery, [this](CourierThread &thread) { run(thread); })
{
}

void WebhookCourier::wake()
{
    m_thread.wake();
}

WebhookSender WebhookCourier::senderOf(const WebhookSettings &settings)
{
    if (settings.secretFile.isEmpty()) {
        throw Failure(QStringLiteral("Para enviar webhooks assinados, preencha [Webhook] "
                                     "secretFile com o arquivo do segredo."));
    }
    // Trimmed, so that a line break at the end of the secret file does not become part of the key
    // and spoil every signature.
    return WebhookSender(settings.url, readPasswordFile(settings.secretFile).trimmed());
}

QByteArray WebhookCourier::body(WebhookQueue &queue, const WebhookQueue::Delivery &delivery,
                                const QDateTime &now)
{
    QJsonObject body{{QStringLiteral("id"), delivery.cod},
                     {QStringLiteral("momento"), now.toSecsSinceEpoch()},
                     {QStringLiteral("evento"), WebhookQueue::eventName(delivery.event)}};
    if (delivery.event == WebhookQueue::Event::Calls)
        body.insert(QStringLiteral("chamadas"), queue.callsOf(delivery));
    else
        body.insert(QStringLiteral("aviso"), QJsonDocument::fromJson(delivery.body).object());
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void WebhookCourier::run(CourierThread &thread)
{
    // Empty until senderOf() succeeds inside a pass, so a missing secret is reported like any
    // other failure and looked for again on a later pass. Once set, the sender is kept, and a
    // changed secret file is not read again.
    std::optional<WebhookSender> sender;
    CallStore store(m_settings.store, uniqueConnectionName());
    const auto stopping = [&thread] { return thread.stopping(); };
    while (thread.nextPass()) {
        thread.runPass(
            [&] {
                if (!sender) {
                    sender = senderOf(m_settings.webhook);
                    WebhookQueue(store).reclaim(m_settings.station, QDateTime::currentDateTime());
                }
                sendDue(store, *sender, m_settings.station, m_say, stopping);
            },
            [&](const Failure &error, bool first) {
                store.close();
                // A failure that repeats is said only once, or a store that stays down would fill
                // the log at each pass.
                if (first)
                    m_say(error.message());
            });
    }
}

void WebhookCourier::sendDue(CallStore &store, const WebhookSender &sender, const QString &station,
                             const std::function<void(const QString &)> &say,
                             const std::function<bool()> &stopping,
                             const std::function<QDateTime()> &clock)
{
    WebhookQueue queue(store);
    for (;;) {
        if (stopping && stopping())
            return;
        const std::optional<WebhookQueue::Delivery> delivery = queue.takeDue(clock(), station);
        if (!delivery)
            return;
        // One reading of the clock serves both the header and the body, so the moment the receiver
        // sees outside the signature matches the signed one.
        const QDateTime now = clock();
        const WebhookSender::Outcome outcome = sender.post(delivery->cod, now.toSecsSinceEpoch(),
                                                           body(queue, *delivery, now), stopping);
        if (outcome.abandoned) {
            // Ends the loop as well: the delivery is due again at once, and another turn would
            // just take it back.
            queue.giveBack(delivery->cod, clock());
            return;
        }
        // A store that fails here leaves the delivery taken: after the lease it goes again,
        // with the same id for the receiver to recognise.
        if (outcome.sent) {
            queue.markSent(delivery->cod, outcome.answer, clock());
            continue;
        }
        // The queue decides whether another try is left. The final refusal is always said, but a
        // passing one only when no try came before it, so that retries stay quiet.
        if (queue.markFailed(delivery->cod, outcome.answer, outcome.forGood, clock()) ==
            WebhookQueue::State::Failed) {
            say(QStringLiteral("O webhook %1 não foi entregue e não será tentado de novo: %2")
                    .arg(delivery->cod)
                    .arg(outcome.answer));
        } else if (delivery->tries == 0) {
            say(QStringLiteral("O webhook %1 não foi entregue agora (%2); ele fica na fila e "
                               "será tentado de novo.")
                    .arg(delivery->cod)
                    .arg(outcome.answer));
        }
    }
}
