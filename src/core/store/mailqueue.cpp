#include "store/mailqueue.h"

#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>

namespace {

const QString kFailure = QStringLiteral("Não foi possível usar a fila de e-mails");

const std::pair<MailQueue::State, const char *> kStates[] = {
    {MailQueue::State::Pending, "pendente"},
    {MailQueue::State::Sent, "enviada"},
    {MailQueue::State::Failed, "falhou"},
};

MailQueue::State stateOf(const QString &name)
{
    for (const auto &[state, spelling] : kStates) {
        if (name == QLatin1String(spelling))
            return state;
    }
    return MailQueue::State::Pending;
}

} // namespace

QString MailQueue::stateName(State state)
{
    for (const auto &[each, spelling] : kStates) {
        if (each == state)
            return QString::fromLatin1(spelling);
    }
    return {};
}

std::chrono::minutes MailQueue::pauseAfter(int tries)
{
    return std::min(std::chrono::minutes(60),
                    std::chrono::minutes(1 << std::clamp(tries - 1, 0, 6)));
}

qint64 MailQueue::add(const QStringList &to, const QString &subject, const QByteArray &message)
{
    const SqlDialect &dialect = m_store.dialect();
    const QDateTime now = QDateTime::currentDateTime();
    qint64 cod = 0;
    m_store.inTransaction(kFailure, [&] {
        QSqlQuery insert = runSql(
            m_store,
            QStringLiteral("INSERT INTO Correio (Criado, Para, Assunto, Mensagem, Estado, "
                           "Tentativas, Proxima_Tentativa) VALUES (?, ?, ?, ?, ?, 0, ?) "
                           "RETURNING Cod"),
            {dialect.timestamp(now), to.join(QStringLiteral(", ")), subject,
             QString::fromLatin1(message), stateName(State::Pending), dialect.timestamp(now)},
            kFailure);
        // Another station may queue a message at the same moment: the row's own Cod, not the
        // highest one.
        cod = insert.next() ? insert.value(0).toLongLong() : 0;
    });
    return cod;
}

QList<MailQueue::Letter> MailQueue::select(const QString &condition, const QVariantList &values,
                                           int limit)
{
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT Cod, Criado, Para, Assunto, Mensagem, Estado, Tentativas, "
                              "Resposta FROM Correio WHERE %1 LIMIT %2")
                   .arg(condition)
                   .arg(limit),
               values, kFailure);
    QList<Letter> letters;
    while (query.next()) {
        Letter letter;
        letter.cod = query.value(0).toLongLong();
        letter.created = m_store.dialect().readTimestamp(query.value(1));
        letter.to = query.value(2).toString().split(QStringLiteral(", "), Qt::SkipEmptyParts);
        letter.subject = query.value(3).toString();
        letter.message = query.value(4).toString().toLatin1();
        letter.state = stateOf(query.value(5).toString());
        letter.tries = query.value(6).toInt();
        letter.answer = query.value(7).toString();
        letters << letter;
    }
    return letters;
}

std::optional<MailQueue::Letter> MailQueue::takeDue(const QDateTime &now)
{
    const SqlDialect &dialect = m_store.dialect();
    // Taken by moving its next try past the lease: a second process finds it not due, and a
    // process that dies while sending leaves it to be tried again after the lease.
    // Only the Cods are read until one is taken: a message may carry megabytes of reports.
    QSqlQuery due = runSql(m_store,
                           QStringLiteral("SELECT Cod FROM Correio WHERE Estado = ? AND "
                                          "Proxima_Tentativa <= ? ORDER BY Cod LIMIT 5"),
                           {stateName(State::Pending), dialect.timestamp(now)}, kFailure);
    QList<qint64> cods;
    while (due.next())
        cods << due.value(0).toLongLong();
    // A statement left open keeps a read transaction, and SQLite does not wait for a write lock
    // that such a transaction asks for: the take below would fail at once on a busy store.
    due.finish();
    for (const qint64 cod : cods) {
        QSqlQuery take = runSql(
            m_store,
            QStringLiteral("UPDATE Correio SET Proxima_Tentativa = ? WHERE Cod = ? AND Estado = ? "
                           "AND Proxima_Tentativa <= ?"),
            {dialect.timestamp(now.addSecs(std::chrono::seconds(kSendingLease).count())), cod,
             stateName(State::Pending), dialect.timestamp(now)},
            kFailure);
        if (take.numRowsAffected() == 1)
            return letter(cod);
    }
    return std::nullopt;
}

void MailQueue::markSent(qint64 cod, const QString &answer, const QDateTime &now)
{
    runSql(m_store,
           QStringLiteral("UPDATE Correio SET Estado = ?, Tentativas = Tentativas + 1, Resposta = "
                          "?, Enviado = ?, Proxima_Tentativa = NULL WHERE Cod = ?"),
           {stateName(State::Sent), answer, m_store.dialect().timestamp(now), cod}, kFailure);
}

void MailQueue::giveBack(qint64 cod, const QDateTime &now)
{
    runSql(m_store,
           QStringLiteral("UPDATE Correio SET Proxima_Tentativa = ? WHERE Cod = ? AND Estado = ?"),
           {m_store.dialect().timestamp(now), cod, stateName(State::Pending)}, kFailure);
}

MailQueue::State MailQueue::markFailed(qint64 cod, const QString &answer, bool forGood,
                                       const QDateTime &now)
{
    // Read and written in one transaction that takes the write lock first: it waits for a busy
    // store as every other write does, where a read turning into a write would fail at once.
    State left = State::Failed;
    m_store.inTransaction(kFailure, [&] {
        QSqlQuery failed =
            runSql(m_store, QStringLiteral("SELECT Tentativas, Criado FROM Correio WHERE Cod = ?"),
                   {cod}, kFailure);
        if (!failed.next())
            return;
        const int tries = failed.value(0).toInt() + 1;
        const QDateTime created = m_store.dialect().readTimestamp(failed.value(1));
        failed.finish();
        const QDateTime next = now.addSecs(std::chrono::seconds(pauseAfter(tries)).count());
        const bool givenUp =
            forGood || next > created.addSecs(std::chrono::seconds(kGivingUpAfter).count());
        runSql(m_store,
               QStringLiteral("UPDATE Correio SET Estado = ?, Tentativas = ?, Resposta = ?, "
                              "Proxima_Tentativa = ? WHERE Cod = ?"),
               {stateName(givenUp ? State::Failed : State::Pending), tries, answer,
                givenUp ? QVariant() : m_store.dialect().timestamp(next), cod},
               kFailure);
        left = givenUp ? State::Failed : State::Pending;
    });
    return left;
}

std::optional<MailQueue::Letter> MailQueue::letter(qint64 cod)
{
    const QList<Letter> found = select(QStringLiteral("Cod = ?"), {cod}, 1);
    return found.isEmpty() ? std::nullopt : std::optional(found.front());
}

QList<MailQueue::Letter> MailQueue::newest(int count)
{
    return select(QStringLiteral("1 = 1 ORDER BY Cod DESC"), {}, count);
}
