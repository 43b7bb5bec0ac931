#pragma once

#include "common/courierthread.h"
#include "mail/smtpsender.h"
#include "settings/appsettings.h"
#include "store/mailqueue.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <QList>

class CallStore;

// Sends what the mail queue holds, on a thread of its own with its own store connection, so that
// a slow or absent SMTP server never holds capture back: at once when told a message was added,
// else every kLookEvery for what is due again. What it has to say (a message refused, a server
// that cannot be reached) goes to `say`, called on its thread.
class MailCourier
{
public:
    static constexpr std::chrono::seconds kLookEvery{30};

    MailCourier(const AppSettings &settings, std::function<void(const QString &)> say);
    // A message being sent is given up (it stays in the queue, due again at once); returns within
    // about a second, whatever the server does.
    ~MailCourier() = default;
    MailCourier(const MailCourier &) = delete;
    MailCourier &operator=(const MailCourier &) = delete;

    // A message was added to the queue.
    void wake();
    // A message the store could not take (it is failing): sent from memory, tried once.
    void sendUnstored(const QStringList &to, const QByteArray &message);

    // Sends every message of the queue due now, one after the other; what it has to say goes
    // to `say`. For a program that stores mail and ends.
    static void sendDue(const AppSettings &settings,
                        const std::function<void(const QString &)> &say);

private:
    // A try whose answer the store could not take: recorded before anything else is sent, so
    // that a message already handed to the server is not handed to it again.
    struct Tried
    {
        MailQueue::Letter letter;
        SmtpSender::Outcome outcome;
        QDateTime at;
    };

    void run(CourierThread &thread);
    // At a stop, a last try at recording what the store could not take.
    void recordBeforeStopping(CallStore &store);
    // Each tried once, from memory, until `stopping` says so.
    void sendFromMemory(const QList<std::pair<QStringList, QByteArray>> &messages,
                        const std::function<bool()> &stopping) const;
    // The same on a store connection kept between passes, until `stopping` says so (even in the
    // middle of a message), after
    // recording the tries in `unrecorded`; a failure of the store throws Failure, the try it
    // could not record left in `unrecorded`.
    static void sendDue(CallStore &store, const MailSettings &mail,
                        const std::function<void(const QString &)> &say,
                        const std::function<bool()> &stopping, QList<Tried> &unrecorded);
    static void record(MailQueue &queue, const Tried &tried,
                       const std::function<void(const QString &)> &say);

    AppSettings m_settings;
    std::function<void(const QString &)> m_say;
    std::mutex m_lock; // over m_unstored
    QList<std::pair<QStringList, QByteArray>> m_unstored;
    QList<Tried> m_unrecorded; // the courier's thread's own
    CourierThread m_thread;
};
