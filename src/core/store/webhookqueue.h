#pragma once

#include "store/queuetries.h"

#include <chrono>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

class CallStore;

// What waits to go to the webhook receiver, in the store (Webhooks): a batch of stored calls is
// queued in the transaction that stores it, so a stop at any moment neither loses nor doubles
// its delivery; an alert is queued when it is given. A delivery is taken for one process at a
// time (a lease), tried again after growing pauses and given up a day after it was queued.
class WebhookQueue
{
public:
    using State = QueueTries::State;
    enum class Event { Calls, Alert, Test };

    struct Delivery
    {
        qint64 cod = 0; // the id the receiver de-duplicates on
        QDateTime created;
        Event event = Event::Calls;
        QList<std::pair<qint64, qint64>> callRuns; // Event::Calls: the Cods, as runs
        QByteArray body;                           // Event::Alert and Test: the alert, as JSON
        State state = State::Pending;
        int tries = 0;
        QString answer;
        QDateTime sent;
    };

    static constexpr auto kGivingUpAfter = QueueTries::kGivingUpAfter;
    static constexpr auto kSendingLease = QueueTries::kSendingLease;

    explicit WebhookQueue(CallStore &store);

    // Queues the batch of these calls, on the store's connection as it is: inside the
    // transaction that stores them. Throws Failure.
    void addCalls(const QList<qint64> &cods, const QDateTime &now);
    // Queues an alert (a JSON object); returns its Cod. Throws Failure.
    qint64 addAlert(const QByteArray &body, const QDateTime &now, Event event = Event::Alert);
    // The same inside the caller's transaction, on the store's connection as it is.
    qint64 addAlertWithin(const QByteArray &body, const QDateTime &now, Event event = Event::Alert);
    // The oldest delivery due now, taken by this station for kSendingLease. Throws Failure.
    std::optional<Delivery> takeDue(const QDateTime &now, const QString &station);
    // What this station took and never recorded (it was killed while sending): due again now.
    // Only for the one process capturing for the station. Throws Failure.
    void reclaim(const QString &station, const QDateTime &now);
    void markSent(qint64 cod, const QString &answer, const QDateTime &now);
    // A delivery taken but not tried to the end: due again at once, the try not counted.
    void giveBack(qint64 cod, const QDateTime &now);
    // A try failed: again after a pause that grows with each try, unless `forGood` or the
    // delivery is a day old. Returns the state it is left in.
    State markFailed(qint64 cod, const QString &answer, bool forGood, const QDateTime &now);
    std::optional<Delivery> delivery(qint64 cod);
    // The newest deliveries, newest first.
    QList<Delivery> newest(int count);
    // The calls of a batch as the receiver reads them, in Cod order.
    QJsonArray callsOf(const Delivery &delivery);

    static std::chrono::minutes pauseAfter(int tries) { return QueueTries::pauseAfter(tries); }
    static QString stateName(State state);
    static QString eventName(Event event);

private:
    QList<Delivery> select(const QString &condition, const QVariantList &values, int limit);

    CallStore &m_store;
    QueueTries m_tries;
};
