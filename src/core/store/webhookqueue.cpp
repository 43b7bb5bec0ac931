/*
 * Keeps rows of the Webhooks table that wait to be sent out as deliveries, and turns them back
 * into Delivery values for the sender. A row holds either the Cods of a batch of calls, written as
 * compact runs, or a ready body; the calls themselves are read from Tbl_Simples when callsOf() is
 * asked for them. Inserts, reads and reclaim() are written here as SQL, while taking a due row and
 * recording how its try ended go through the shared QueueTries, set up with kTable. A sender calls
 * takeDue() first, then one of markSent(), markFailed() or giveBack() with the Cod it was given.
 */
#include "store/webhookqueue.h"

#include "call/direction.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>
#include <QJsonObject>

namespace {

const QString kFailure = QStringLiteral("Não foi possível usar a fila de webhooks");

// Uses kFailure, so it must stay below it: objects at namespace scope in one file are built in the
// order they are written.
const QueueTries::Table kTable{QStringLiteral("Webhooks"), kFailure, "enviado", true};

// These spellings are stored in the Evento column and read back from it. Changing one makes the
// rows already stored with the old spelling read as Event::Calls, the fallback select() passes.
const std::pair<WebhookQueue::Event, const char *> kEvents[] = {
    {WebhookQueue::Event::Calls, "chamadas"},
    {WebhookQueue::Event::Alert, "aviso"},
    {WebhookQueue::Event::Test, "teste"},
};

template <typename T, size_t N>
T valueOf(const std::pair<T, const char *> (&table)[N], const QString &name, T fallback)
{
    for (const auto &[value, spelling] : table) {
        if (name == QLatin1String(spelling))
            return value;
    }
    return fallback;
}

// The reverse of valueOf(). A value with no entry in the table gives a null string, so a new Event
// needs its line in kEvents before it is queued.
template <typename T, size_t N>
QString nameOf(const std::pair<T, const char *> (&table)[N], T value)
{
    for (const auto &[each, spelling] : table) {
        if (each == value)
            return QString::fromLatin1(spelling);
    }
    return {};
}

// Each run is written with both ends, even a run of one: the runs 5 to 7 and 9 to 9 become
// "5-7,9-9". runsOf() depends on this, as it takes only parts that split into exactly two.
QString runsText(const QList<std::pair<qint64, qint64>> &runs)
{
    QStringList parts;
    for (const auto &[first, last] : runs)
        parts << QStringLiteral("%1-%2").arg(first).arg(last);
    return parts.join(u',');
}

// Reads what runsText() wrote. Empty text, as from the NULL Chamadas of an alert, gives no runs. A
// part without exactly one '-' is dropped silently, and an end that is not a number becomes 0.
QList<std::pair<qint64, qint64>> runsOf(const QString &text)
{
    QList<std::pair<qint64, qint64>> runs;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(u'-');
        if (ends.size() == 2)
            runs.append({ends[0].toLongLong(), ends[1].toLongLong()});
    }
    return runs;
}

} // namespace

WebhookQueue::WebhookQueue(CallStore &store) : m_store(store), m_tries(store, kTable) {}

QString WebhookQueue::stateName(State state)
{
    return QueueTries::stateName(kTable, state);
}

QString WebhookQueue::eventName(Event event)
{
    return nameOf(kEvents, event);
}

// The whole batch becomes one row, however many calls it has. Its next try is set to `now`, so it
// is due as soon as the caller's transaction commits. No transaction is opened here; that is left
// to the caller.
void WebhookQueue::addCalls(const QList<qint64> &cods, const QDateTime &now)
{
    const SqlDialect &dialect = m_store.dialect();
    runKept(m_store,
            QStringLiteral("INSERT INTO Webhooks (Criado, Evento, Chamadas, Estado, Tentativas, "
                           "Proxima_Tentativa) VALUES (?, ?, ?, ?, 0, ?)"),
            {dialect.timestamp(now), eventName(Event::Calls), runsText(codRuns(cods)),
             stateName(State::Pending), dialect.timestamp(now)},
            kFailure);
}

qint64 WebhookQueue::addAlert(const QByteArray &body, const QDateTime &now, Event event)
{
    qint64 cod = 0;
    m_store.inTransaction(kFailure, [&] { cod = addAlertWithin(body, now, event); });
    return cod;
}

// Leaves Chamadas NULL, so the delivery reads back with no call runs and only a body. RETURNING
// hands over the new Cod in the same statement; 0 means that no row came back.
qint64 WebhookQueue::addAlertWithin(const QByteArray &body, const QDateTime &now, Event event)
{
    const SqlDialect &dialect = m_store.dialect();
    QSqlQuery insert =
        runSql(m_store,
               QStringLiteral("INSERT INTO Webhooks (Criado, Evento, Corpo, Estado, Tentativas, "
                              "Proxima_Tentativa) VALUES (?, ?, ?, ?, 0, ?) RETURNING Cod"),
               {dialect.timestamp(now), eventName(event), QString::fromUtf8(body),
                stateName(State::Pending), dialect.timestamp(now)},
               kFailure);
    return insert.next() ? insert.value(0).toLongLong() : 0;
}

// `condition` is put into the SQL as text and only `values` are bound, so it must be a fixed
// string from this class, never outside input. It stands just before LIMIT and may therefore end
// in an ORDER BY. The column numbers read below follow the order of the SELECT list, and the two
// must change together.
QList<WebhookQueue::Delivery> WebhookQueue::select(const QString &condition,
                                                   const QVariantList &values, int limit)
{
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT Cod, Criado, Evento, Chamadas, Corpo, Estado, Tentativas, "
                              "Resposta, Enviado FROM Webhooks WHERE %1 LIMIT %2")
                   .arg(condition)
                   .arg(limit),
               values, kFailure);
    QList<Delivery> deliveries;
    while (query.next()) {
        Delivery delivery;
        delivery.cod = query.value(0).toLongLong();
        delivery.created = m_store.dialect().readTimestamp(query.value(1));
        delivery.event = valueOf(kEvents, query.value(2).toString(), Event::Calls);
        delivery.callRuns = runsOf(query.value(3).toString());
        delivery.body = query.value(4).toString().toUtf8();
        delivery.state = QueueTries::stateOf(kTable, query.value(5).toString());
        delivery.tries = query.value(6).toInt();
        delivery.answer = query.value(7).toString();
        // `sent` stays an invalid QDateTime while Enviado is NULL, which tells a delivery not yet
        // sent from one that was.
        if (!query.value(8).isNull())
            delivery.sent = m_store.dialect().readTimestamp(query.value(8));
        deliveries << delivery;
    }
    return deliveries;
}

std::optional<WebhookQueue::Delivery> WebhookQueue::takeDue(const QDateTime &now,
                                                            const QString &station)
{
    // The row is taken first and read afterwards, so the Delivery shows it as the taking left it.
    // The result is also empty if the row is gone by the time it is read.
    const std::optional<qint64> taken = m_tries.takeDue(now, station);
    return taken ? delivery(*taken) : std::nullopt;
}

// Moves only pending rows marked with this station whose next try lies in the future. Rows already
// due keep their earlier time, and rows taken by other stations are not touched.
void WebhookQueue::reclaim(const QString &station, const QDateTime &now)
{
    runSql(m_store,
           QStringLiteral("UPDATE Webhooks SET Proxima_Tentativa = ? WHERE Estado = ? AND "
                          "Tomado_Por = ? AND Proxima_Tentativa > ?"),
           {m_store.dialect().timestamp(now), stateName(State::Pending), station,
            m_store.dialect().timestamp(now)},
           kFailure);
}

void WebhookQueue::markSent(qint64 cod, const QString &answer, const QDateTime &now)
{
    m_tries.markSent(cod, answer, now);
}

void WebhookQueue::giveBack(qint64 cod, const QDateTime &now)
{
    m_tries.giveBack(cod, now);
}

WebhookQueue::State WebhookQueue::markFailed(qint64 cod, const QString &answer, bool forGood,
                                             const QDateTime &now)
{
    return m_tries.markFailed(cod, answer, forGood, now);
}

std::optional<WebhookQueue::Delivery> WebhookQueue::delivery(qint64 cod)
{
    const QList<Delivery> found = select(QStringLiteral("Cod = ?"), {cod}, 1);
    return found.isEmpty() ? std::nullopt : std::optional(found.front());
}

QList<WebhookQueue::Delivery> WebhookQueue::newest(int count)
{
    // select() always writes a WHERE, so "1 = 1" stands in for a condition that lets every row
    // through, and the ORDER BY rides along before the LIMIT.
    return select(QStringLiteral("1 = 1 ORDER BY Cod DESC"), {}, count);
}

// Reads the calls as they are now, not as they were when queued: a call changed since shows its
// new values, and a deleted one is missing from the array. There is one query for each run, so Cod
// order across the batch rests on the runs being stored in ascending order. A delivery without
// runs gives an empty array. The LEFT JOIN keeps calls whose extension has no row in Ramais, with
// a null "setor".
QJsonArray WebhookQueue::callsOf(const Delivery &delivery)
{
    const SqlDialect &dialect = m_store.dialect();
    QJsonArray calls;
    for (const auto &[first, last] : delivery.callRuns) {
        QSqlQuery query = runSql(
            m_store,
            QStringLiteral("SELECT c.Cod, c.Ramal, c.Numero_Disc, c.Direcao, c.Atendida, "
                           "c.Data_Final, c.Hora_Final, c.Segundos, c.Toque, c.Classe, c.Custo, "
                           "c.Cod_Usuario, r.Setor, c.Estacao FROM Tbl_Simples c LEFT JOIN "
                           "Ramais r ON r.Ramal = c.Ramal WHERE c.Cod BETWEEN ? AND ? "
                           "ORDER BY c.Cod"),
            {first, last}, kFailure);
        while (query.next()) {
            // Only the end of a call is stored, so its start is worked out by going back by its
            // length. Using a full date and time carries this over midnight: a call of 90 seconds
            // ending at 00:00:30 starts at 23:59:00 the day before. A NULL length counts as 0,
            // which makes start and end equal.
            const QDateTime end(dialect.readDate(query.value(5)), dialect.readTime(query.value(6)));
            const qint64 seconds = query.value(7).toLongLong();
            // A default QJsonValue is JSON null, so the receiver can tell a value the call lacks
            // from an empty text.
            const auto text = [&](int column) {
                return query.value(column).isNull() ? QJsonValue() : query.value(column).toString();
            };
            // Keeps NULL apart from 0 in the same way: a call with no cost recorded is not
            // reported as one that cost nothing.
            const auto number = [&](int column) {
                return query.value(column).isNull() ? QJsonValue()
                                                    : QJsonValue(query.value(column).toLongLong());
            };
            // A direction that is none of the three known ones goes out as null instead of being
            // counted as outgoing.
            const QString direction = query.value(3).toString();
            calls.append(QJsonObject{
                {QStringLiteral("cod"), query.value(0).toLongLong()},
                {QStringLiteral("ramal"), text(1)},
                {QStringLiteral("outra_parte"), text(2)},
                {QStringLiteral("direcao"),
                 direction == Direction::kIncoming   ? QStringLiteral("entrada")
                 : direction == Direction::kOutgoing ? QStringLiteral("saida")
                 : direction == Direction::kInternal ? QStringLiteral("interna")
                                                     : QJsonValue()},
                {QStringLiteral("atendida"),
                 query.value(4).isNull() ? QJsonValue() : QJsonValue(query.value(4).toInt() != 0)},
                {QStringLiteral("inicio"), end.addSecs(-seconds).toString(Qt::ISODate)},
                {QStringLiteral("fim"), end.toString(Qt::ISODate)},
                {QStringLiteral("duracao_segundos"), seconds},
                {QStringLiteral("toque_segundos"), number(8)},
                {QStringLiteral("classe"), text(9)},
                // In ten-thousandths of a real, as the store keeps it: no rounding on the way.
                {QStringLiteral("custo"), number(10)},
                {QStringLiteral("usuario"), text(11)},
                {QStringLiteral("setor"), text(12)},
                {QStringLiteral("estacao"), text(13)},
            });
        }
    }
    return calls;
}
