#pragma once

#include "common/courierthread.h"
#include "settings/appsettings.h"
#include "store/webhookqueue.h"

#include <chrono>
#include <functional>

class CallStore;
class WebhookSender;

// Sends what the webhook queue holds, on a thread of its own with its own store connection, so
// that a slow or hanging receiver never holds capture back: at once when woken (a batch or an
// alert was queued), else every kLookEvery for what is due again. What it has to say goes to
// `say`, called on its thread.
class WebhookCourier
{
public:
    static constexpr std::chrono::seconds kLookEvery{30};

    WebhookCourier(const AppSettings &settings, std::function<void(const QString &)> say);
    // A delivery being sent is given back (due again at once); returns within about a second.
    ~WebhookCourier() = default;
    WebhookCourier(const WebhookCourier &) = delete;
    WebhookCourier &operator=(const WebhookCourier &) = delete;

    void wake();

    // The body the receiver gets for a delivery: its id, the moment of this try and the event,
    // with the batch's calls or the alert.
    static QByteArray body(WebhookQueue &queue, const WebhookQueue::Delivery &delivery,
                           const QDateTime &now);
    // Tries every delivery due by `clock`, taking each for `station`, until `stopping` says so.
    // Throws Failure.
    static void sendDue(CallStore &store, const WebhookSender &sender, const QString &station,
                        const std::function<void(const QString &)> &say,
                        const std::function<bool()> &stopping,
                        const std::function<QDateTime()> &clock = &QDateTime::currentDateTime);
    // The sender the settings describe, the secret read from its file. Throws Failure.
    static WebhookSender senderOf(const WebhookSettings &settings);

private:
    void run(CourierThread &thread);

    AppSettings m_settings;
    std::function<void(const QString &)> m_say;
    CourierThread m_thread;
};
