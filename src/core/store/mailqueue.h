#pragma once

#include "store/queuetries.h"

#include <chrono>
#include <optional>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class CallStore;

// The mail waiting to go, in the store (Correio): a message is stored before anyone tries to
// send it, so that none is lost when the server is down or the program stops. Each try's answer
// is kept; a message the server refuses for good, or one not sent within a day, is kept as
// failed with the last answer.
class MailQueue
{
public:
    using State = QueueTries::State;

    struct Letter
    {
        qint64 cod = 0;
        QDateTime created;
        QStringList to;
        QString subject;
        QByteArray message;
        State state = State::Pending;
        int tries = 0;
        QString answer;
    };

    static constexpr auto kGivingUpAfter = QueueTries::kGivingUpAfter;
    static constexpr auto kSendingLease = QueueTries::kSendingLease;

    explicit MailQueue(CallStore &store);

    // Stores the message; returns its Cod. Throws Failure.
    qint64 add(const QStringList &to, const QString &subject, const QByteArray &message);
    // The same inside the caller's transaction, on the store's connection as it is.
    qint64 addWithin(const QStringList &to, const QString &subject, const QByteArray &message);
    // The oldest message due to be tried now, taken for this process for kSendingLease; none
    // when nothing is due. Throws Failure.
    std::optional<Letter> takeDue(const QDateTime &now);
    // Each try is recorded as soon as its answer comes, waiting for a busy store as long as any
    // write does. Throw Failure.
    void markSent(qint64 cod, const QString &answer, const QDateTime &now);
    // A message taken but not tried to the end (the process is stopping): due again at once, the
    // try not counted.
    void giveBack(qint64 cod, const QDateTime &now);
    // A try failed: again after a pause that grows with each try, unless the failure is for good
    // or the message is a day old. Returns the state it is left in.
    State markFailed(qint64 cod, const QString &answer, bool forGood, const QDateTime &now);
    std::optional<Letter> letter(qint64 cod);
    // The newest messages, newest first.
    QList<Letter> newest(int count);

    static std::chrono::minutes pauseAfter(int tries) { return QueueTries::pauseAfter(tries); }
    static QString stateName(State state);

private:
    QList<Letter> select(const QString &condition, const QVariantList &values, int limit);

    CallStore &m_store;
    QueueTries m_tries;
};
