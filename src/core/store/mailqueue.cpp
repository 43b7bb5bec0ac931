/*
 * Stores outgoing letters as rows of Correio and reads them back as Letter values. Inserting and
 * reading are done here through one shared SELECT, while taking a due letter and recording how a
 * try ended are handed to QueueTries, set up by kTable. A letter goes in with add, is taken with
 * takeDue, and then ends in markSent, markFailed or giveBack, each given its Cod.
 */
#include "store/mailqueue.h"

#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>

namespace {

const QString kFailure = QStringLiteral("Não foi possível usar a fila de e-mails");

// Built from kFailure, so it must stay below it: constants of one source file are initialised in
// the order they are written.
const QueueTries::Table kTable{QStringLiteral("Correio"), kFailure, "enviada", false};

} // namespace

MailQueue::MailQueue(CallStore &store) : m_store(store), m_tries(store, kTable) {}

QString MailQueue::stateName(State state)
{
    return QueueTries::stateName(kTable, state);
}

qint64 MailQueue::add(const QStringList &to, const QString &subject, const QByteArray &message)
{
    qint64 cod = 0;
    m_store.inTransaction(kFailure, [&] { cod = addWithin(to, subject, message); });
    return cod;
}

qint64 MailQueue::addWithin(const QStringList &to, const QString &subject,
                            const QByteArray &message)
{
    const SqlDialect &dialect = m_store.dialect();
    const QDateTime now = QDateTime::currentDateTime();
    // Criado and Proxima_Tentativa get the same moment, so a new letter is due at once. fromLatin1
    // turns each byte of the message into one character, and select's toLatin1 turns it back: byte
    // 0xE9 is stored as é and read as 0xE9. Changing one side alone would alter the message.
    QSqlQuery insert =
        runSql(m_store,
               QStringLiteral("INSERT INTO Correio (Criado, Para, Assunto, Mensagem, Estado, "
                              "Tentativas, Proxima_Tentativa) VALUES (?, ?, ?, ?, ?, 0, ?) "
                              "RETURNING Cod"),
               {dialect.timestamp(now), to.join(QStringLiteral(", ")), subject,
                QString::fromLatin1(message), stateName(State::Pending), dialect.timestamp(now)},
               kFailure);
    // Another station may queue a message at the same moment: the row's own Cod, not the
    // highest one.
    return insert.next() ? insert.value(0).toLongLong() : 0;
}

// The condition becomes part of the SQL text, so anything that varies belongs in `values`, bound
// to its question marks in order. It stands just before LIMIT and may therefore end with an ORDER
// BY, as newest does.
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
        // Undoes the join in addWithin; skipping empty parts makes an empty Para an empty list,
        // not a list of one empty address.
        letter.to = query.value(2).toString().split(QStringLiteral(", "), Qt::SkipEmptyParts);
        letter.subject = query.value(3).toString();
        letter.message = query.value(4).toString().toLatin1();
        letter.state = QueueTries::stateOf(kTable, query.value(5).toString());
        letter.tries = query.value(6).toInt();
        letter.answer = query.value(7).toString();
        letters << letter;
    }
    return letters;
}

std::optional<MailQueue::Letter> MailQueue::takeDue(const QDateTime &now)
{
    const std::optional<qint64> taken = m_tries.takeDue(now);
    // Read after the taking, so the Letter shows the row as that left it.
    return taken ? letter(*taken) : std::nullopt;
}

void MailQueue::markSent(qint64 cod, const QString &answer, const QDateTime &now)
{
    m_tries.markSent(cod, answer, now);
}

void MailQueue::giveBack(qint64 cod, const QDateTime &now)
{
    m_tries.giveBack(cod, now);
}

MailQueue::State MailQueue::markFailed(qint64 cod, const QString &answer, bool forGood,
                                       const QDateTime &now)
{
    return m_tries.markFailed(cod, answer, forGood, now);
}

std::optional<MailQueue::Letter> MailQueue::letter(qint64 cod)
{
    const QList<Letter> found = select(QStringLiteral("Cod = ?"), {cod}, 1);
    return found.isEmpty() ? std::nullopt : std::optional(found.front());
}

QList<MailQueue::Letter> MailQueue::newest(int count)
{
    // The condition holds for every row and is there only to carry the ordering; a count of 0
    // gives an empty list.
    return select(QStringLiteral("1 = 1 ORDER BY Cod DESC"), {}, count);
}
