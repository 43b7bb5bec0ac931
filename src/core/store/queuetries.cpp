/*
 * Moves the rows of a queue table through their tries using Estado and Proxima_Tentativa.
 * takeDue() claims a row by pushing its next try past a lease, and the caller then reports the
 * outcome through markSent(), markFailed() or giveBack(). Processes share nothing but the table,
 * so the claim rests on a conditional UPDATE and its count of changed rows.
 */
#include "store/queuetries.h"

#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>
#include <QList>

QString QueueTries::stateName(const Table &table, State state)
{
    switch (state) {
    case State::Pending:
        return QStringLiteral("pendente");
    case State::Sent:
        return QString::fromLatin1(table.sentSpelling);
    case State::Failed:
        return QStringLiteral("falhou");
    }
    return {};
}

QueueTries::State QueueTries::stateOf(const Table &table, const QString &name)
{
    // Sent is compared in this table's own spelling. Text that is neither Sent nor Failed reads as
    // Pending.
    for (const State state : {State::Sent, State::Failed}) {
        if (name == stateName(table, state))
            return state;
    }
    return State::Pending;
}

std::chrono::minutes QueueTries::pauseAfter(int tries)
{
    // One failed try gives 1 minute, two give 2, four give 8, and seven give 64, cut to 60. The
    // clamp keeps the shift between 0 and 6, so zero tries still give a minute and a large count
    // cannot overflow.
    return std::min(std::chrono::minutes(60),
                    std::chrono::minutes(1 << std::clamp(tries - 1, 0, 6)));
}

QString QueueTries::released() const
{
    return m_table.takenByStation ? QStringLiteral(", Tomado_Por = NULL") : QString();
}

std::optional<qint64> QueueTries::takeDue(const QDateTime &now, const QString &station)
{
    // Up to five candidates are read, so that losing the oldest to another process still leaves
    // others to try.
    const SqlDialect &dialect = m_store.dialect();
    // Only the Cods are read until one is taken: a message may carry megabytes of reports.
    QSqlQuery due =
        runSql(m_store,
               QStringLiteral("SELECT Cod FROM %1 WHERE Estado = ? AND Proxima_Tentativa <= ? "
                              "ORDER BY Cod LIMIT 5")
                   .arg(m_table.name),
               {pending(), dialect.timestamp(now)}, m_table.failure);
    QList<qint64> cods;
    while (due.next())
        cods << due.value(0).toLongLong();
    // A statement left open keeps a read transaction, and SQLite does not wait for a write lock
    // that such a transaction asks for: the take below would fail at once on a busy store.
    due.finish();
    const QVariant leaseEnd =
        dialect.timestamp(now.addSecs(std::chrono::seconds(kSendingLease).count()));
    for (const qint64 cod : cods) {
        // The values must follow the placeholders: the lease end, the station where the table has
        // that column, then the three of the WHERE.
        QVariantList values{leaseEnd};
        if (m_table.takenByStation)
            values << station;
        values << cod << pending() << dialect.timestamp(now);
        // The UPDATE asks again whether the row is pending and due. Taken at 10:00, a row moves to
        // 10:10; a second process also at 10:00 then changes no row and goes on to the next Cod.
        QSqlQuery take = runSql(
            m_store,
            QStringLiteral("UPDATE %1 SET Proxima_Tentativa = ?%2 WHERE Cod = ? AND "
                           "Estado = ? AND Proxima_Tentativa <= ?")
                .arg(m_table.name,
                     m_table.takenByStation ? QStringLiteral(", Tomado_Por = ?") : QString()),
            values, m_table.failure);
        if (take.numRowsAffected() == 1)
            return cod;
    }
    // Nothing was due, or other processes took each candidate first; the caller cannot tell which.
    return std::nullopt;
}

void QueueTries::markSent(qint64 cod, const QString &answer, const QDateTime &now)
{
    runSql(m_store,
           QStringLiteral("UPDATE %1 SET Estado = ?, Tentativas = Tentativas + 1, Resposta = ?, "
                          "Enviado = ?, Proxima_Tentativa = NULL%2 WHERE Cod = ?")
               .arg(m_table.name, released()),
           {stateName(m_table, State::Sent), answer, m_store.dialect().timestamp(now), cod},
           m_table.failure);
}

void QueueTries::giveBack(qint64 cod, const QDateTime &now)
{
    // Tentativas is left alone. The test on Estado keeps a row already sent or failed from being
    // made due again.
    runSql(m_store,
           QStringLiteral("UPDATE %1 SET Proxima_Tentativa = ?%2 WHERE Cod = ? AND Estado = ?")
               .arg(m_table.name, released()),
           {m_store.dialect().timestamp(now), cod, pending()}, m_table.failure);
}

QueueTries::State QueueTries::markFailed(qint64 cod, const QString &answer, bool forGood,
                                         const QDateTime &now)
{
    // Read and written in one transaction that takes the write lock first: it waits for a busy
    // store as every other write does, where a read turning into a write would fail at once.
    State left = State::Failed;
    m_store.inTransaction(m_table.failure, [&] {
        QSqlQuery failed = runSql(
            m_store,
            QStringLiteral("SELECT Tentativas, Criado FROM %1 WHERE Cod = ?").arg(m_table.name),
            {cod}, m_table.failure);
        // A row that is gone is left so, and the caller hears Failed.
        if (!failed.next())
            return;
        const int tries = failed.value(0).toInt() + 1;
        const QDateTime created = m_store.dialect().readTimestamp(failed.value(1));
        failed.finish();
        const QDateTime next = now.addSecs(std::chrono::seconds(pauseAfter(tries)).count());
        // The next try is what is measured, not the present time. A row created at 10:00 that
        // fails at 09:30 the next day with a 60 minute pause would be tried at 10:30, past its 24
        // hours, so it is given up now.
        const bool givenUp =
            forGood || next > created.addSecs(std::chrono::seconds(kGivingUpAfter).count());
        left = givenUp ? State::Failed : State::Pending;
        // A row given up gets a NULL next try; one still pending gets the time worked out above.
        runSql(m_store,
               QStringLiteral("UPDATE %1 SET Estado = ?, Tentativas = ?, Resposta = ?, "
                              "Proxima_Tentativa = ?%2 WHERE Cod = ?")
                   .arg(m_table.name, released()),
               {stateName(m_table, left), tries, answer,
                givenUp ? QVariant() : m_store.dialect().timestamp(next), cod},
               m_table.failure);
    });
    return left;
}
