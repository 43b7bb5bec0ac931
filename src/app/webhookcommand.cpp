#include "commands.h"

#include "common/failure.h"
#include "store/callstore.h"
#include "store/webhookqueue.h"
#include "webhook/webhookcourier.h"
#include "webhook/webhooksender.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>

int runSendTestWebhook(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    if (!settings->webhook.configured()) {
        return complain(QStringLiteral("Para enviar webhooks, preencha [Webhook] url nas "
                                       "configurações (%1).")
                            .arg(settings->filePath),
                        2);
    }
    try {
        const WebhookSender sender = WebhookCourier::senderOf(settings->webhook);
        const QDateTime now = QDateTime::currentDateTime();
        const QJsonObject test{{QStringLiteral("mensagem"),
                                QStringLiteral("Este é um webhook de teste do Bilhetador em %1.")
                                    .arg(QHostInfo::localHostName())},
                               {QStringLiteral("dado_em"), now.toString(Qt::ISODate)},
                               {QStringLiteral("estacao"), settings->station}};
        CallStore store(settings->store);
        WebhookQueue queue(store);
        // Kept in the queue like any other, so that its answer is on record.
        const qint64 cod = queue.addAlert(QJsonDocument(test).toJson(QJsonDocument::Compact), now,
                                          WebhookQueue::Event::Test);
        const std::optional<WebhookQueue::Delivery> delivery = queue.delivery(cod);
        if (!delivery)
            return complain(QStringLiteral("O webhook de teste não ficou na fila."), 1);
        const WebhookSender::Outcome outcome =
            sender.post(cod, now.toSecsSinceEpoch(), WebhookCourier::body(queue, *delivery, now));
        if (outcome.sent) {
            queue.markSent(cod, outcome.answer, QDateTime::currentDateTime());
            complain(QStringLiteral("Webhook de teste entregue a %1. O receptor respondeu: %2")
                         .arg(WebhookSender::shownUrl(settings->webhook.url), outcome.answer),
                     0);
            return 0;
        }
        // Not left for the capture to try again: a test is for now.
        queue.markFailed(cod, outcome.answer, true, QDateTime::currentDateTime());
        return complain(QStringLiteral("O webhook de teste a %1 não foi entregue: %2")
                            .arg(WebhookSender::shownUrl(settings->webhook.url), outcome.answer),
                        1);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
}
