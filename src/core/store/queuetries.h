#pragma once

#include <chrono>
#include <optional>
#include <QDateTime>
#include <QString>

class CallStore;

// The tries of the rows of a queue table (Correio, Webhooks): a row waits until a try succeeds
// or it is given up, failing for good or a day after it was queued; a failed try waits a pause
// that grows with each one. A row is taken by moving its next try past a lease, so that a second
// process finds it not due, and one that dies while sending leaves it to be tried after the lease.
class QueueTries
{
public:
    enum class State { Pending, Sent, Failed };

    struct Table
    {
        QString name;             // a constant of the store's own, never outside text
        QString failure;          // what the operator reads when the table cannot be used
        const char *sentSpelling; // how Estado spells State::Sent in this table
        bool takenByStation;      // the table says in Tomado_Por which station took a row
    };

    static constexpr std::chrono::hours kGivingUpAfter{24};
    // A row being sent is not taken by another process for this long.
    static constexpr std::chrono::minutes kSendingLease{10};

    QueueTries(CallStore &store, Table table) : m_store(store), m_table(std::move(table)) {}

    // The oldest row due now, taken for kSendingLease (by `station`, in a table that says so).
    // Throws Failure.
    std::optional<qint64> takeDue(const QDateTime &now, const QString &station = {});
    void markSent(qint64 cod, const QString &answer, const QDateTime &now);
    // A row taken but not tried to the end (the process is stopping): due again at once, the try
    // not counted.
    void giveBack(qint64 cod, const QDateTime &now);
    // A try failed: again after pauseAfter() its tries, unless `forGood` or the row is
    // kGivingUpAfter old. Each try's answer is recorded as soon as it comes, waiting for a busy
    // store as long as any write does. Returns the state it is left in. Throws Failure.
    State markFailed(qint64 cod, const QString &answer, bool forGood, const QDateTime &now);

    static QString stateName(const Table &table, State state);
    static State stateOf(const Table &table, const QString &name);
    // The pause before the try after `tries` failed ones: one minute, doubling, at most an hour.
    static std::chrono::minutes pauseAfter(int tries);

private:
    // ", Tomado_Por = NULL" where the table has it: an answered row is nobody's.
    QString released() const;
    QString pending() const { return stateName(m_table, State::Pending); }

    CallStore &m_store;
    Table m_table;
};
