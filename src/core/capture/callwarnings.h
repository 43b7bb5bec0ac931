#pragma once

#include "settings/appsettings.h"
#include "store/warningrecords.h"

#include <chrono>
#include <memory>
#include <QObject>
#include <QTimer>

class CallStore;
class CaptureNotifier;
class MailCourier;
class WebhookCourier;

// The warnings the capturing process gives as calls are stored: a department whose cost this
// month crosses 80% and then 100% of its budget (once per threshold and month, to its manager),
// and calls that look like fraud by the [Fraud] rules (one alert per extension and rule within an
// hour). Each warning, and every alarm handed to it, goes to the operator, to the alarm command
// and by mail to [Alarm] mailTo, through the mail queue, and to the webhook receiver when
// [Webhook] events asks for alerts.
class CallWarnings : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBudgetCheckDelayMs = 1000; // calls come in bursts: one check for all
    static constexpr int kThresholds[] = {100, 80};  // percent of the budget, the highest first
    static constexpr std::chrono::minutes kFraudWindow{60};
    static constexpr int kRanked = 5; // extensions and users named in a budget warning

    CallWarnings(const AppSettings &settings, CallStore &store, CaptureNotifier &notifier,
                 QObject *parent = nullptr);
    ~CallWarnings() override;

    // Looks at calls just stored.
    void callsStored(const QList<qint64> &cods);
    // Mails an alarm the operator has already been told of and its command run.
    void mailAlarm(const QString &message);
    // The store fails: the mail goes from memory, since the queue is in the store.
    void storeFailing(const QString &message);
    // Something was queued for the couriers elsewhere: they look now.
    void queued();
    // Checks every department's budget now.
    void checkBudgets();

private:
    // Tells the operator, runs the command and mails [Alarm] mailTo and `alsoTo`.
    void raise(const QString &subject, const QString &message, const QStringList &alsoTo = {});
    // Through the queue, or from memory when the store is failing.
    void mail(const QString &subject, const QString &message, const QStringList &alsoTo,
              bool storeFailing = false);
    // Queues the warning for the webhook receiver.
    void post(const QString &subject, const QString &message);
    void checkFraud(const QList<WatchedCall> &calls);

    AppSettings m_settings;
    CallStore &m_store;
    CaptureNotifier &m_notifier;
    std::unique_ptr<MailCourier> m_courier;     // when [Mail] is set
    std::unique_ptr<WebhookCourier> m_webhooks; // when [Webhook] url is set
    QTimer m_budgetCheck;
};
