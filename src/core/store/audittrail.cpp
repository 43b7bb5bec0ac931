/*
 * Keeps a chain of audit rows in which each hash covers the one before it, and marks the chain's
 * head in an AuditAnchor outside the store. Recording runs the caller's change, adds the row and
 * appends the mark inside one transaction, then confirms the mark once that transaction has
 * returned. Checking recomputes the chain from the first row, then looks up the anchor's last
 * usable mark in the table. Writing and checking share chainHash, so the fields, their order and
 * the time format must stay the same on both sides.
 */
#include "store/audittrail.h"

#include "common/failure.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <QCryptographicHash>
#include <QSqlError>

namespace {

const QString kFailure = QStringLiteral("Não foi possível gravar a auditoria");

// The moment as kept: to the second, in the store's own form, so that the hash reads it back
// the same.
QString chainHash(const QString &previous, const QString &moment, const AuditEntry &entry)
{
    // The separator marks where a field ends: without it, login "ab" with address "c" would hash
    // as "a" with "bc" does. Another order or separator would make the rows already stored fail
    // firstBroken.
    const QString fields =
        QStringList{previous, moment, entry.login, entry.endereco, entry.acao, entry.detalhes}.join(
            QChar(0x1f));
    return QString::fromLatin1(
        QCryptographicHash::hash(fields.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The one number a statement answers; 0 for none (MAX of an empty table).
qint64 scalar(CallStore &store, const QString &sql, const QVariantList &values, const QString &what)
{
    QSqlQuery query = runSql(store, sql, values, what);
    // MAX of an empty table still answers one row, holding NULL, which toLongLong turns into 0.
    return query.next() ? query.value(0).toLongLong() : 0;
}

} // namespace

AuditTrail::AuditTrail(CallStore &store) : m_store(store) {}

void AuditTrail::record(const AuditEntry &entry)
{
    record(entry, [] { return true; });
}

bool AuditTrail::record(const AuditEntry &entry, const std::function<bool()> &change)
{
    AuditAnchor anchor(m_store.config().auditAnchor);
    bool changed = false;
    qint64 marked = 0;
    m_store.inTransaction(kFailure, [&] {
        // The change runs inside the transaction, so its writes and the audit row share one
        // commit. On false the lambda leaves before the lock, the insert and the mark, and
        // `marked` stays 0.
        changed = change();
        if (!changed)
            return;
        if (!m_store.config().isSqlite()) {
            // One writer at a time: two rows must not both follow the same one, and the anchor's
            // lines keep the rows' order. LOCK cannot be prepared.
            QSqlQuery lock(m_store.database());
            if (!lock.exec(QStringLiteral("LOCK TABLE Auditoria IN EXCLUSIVE MODE")))
                m_store.fail(kFailure, lock.lastError().text());
        }
        // On PostgreSQL this must come after the lock: read earlier, another writer's row could
        // slip in and two rows would carry the same Hash_Anterior.
        QSqlQuery last = runSql(
            m_store, QStringLiteral("SELECT Cod, Hash FROM Auditoria ORDER BY Cod DESC LIMIT 1"),
            {}, kFailure);
        const bool any = last.next();
        const qint64 previousCod = any ? last.value(0).toLongLong() : 0;
        const QString previous = any ? last.value(1).toString() : QString();
        // The same text goes into the hash and, parsed back, into Momento, so both lose the
        // milliseconds. firstBroken formats with this very pattern; changing one alone breaks the
        // check.
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const QString moment = QDateTime::currentDateTime().toString(format);
        const QString hash = chainHash(previous, moment, entry);
        runSql(m_store,
               QStringLiteral("INSERT INTO Auditoria (Momento, Login, Endereco, Acao, Detalhes, "
                              "Hash_Anterior, Hash) VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {m_store.dialect().timestamp(QDateTime::fromString(moment, format)), entry.login,
                entry.endereco, entry.acao, entry.detalhes, previous, hash},
               kFailure);
        if (!anchor.enabled())
            return;
        // Written before the commit: a row the anchor could not take is not kept either.
        const AuditMark mark{
            scalar(m_store, QStringLiteral("SELECT MAX(Cod) FROM Auditoria"), {}, kFailure), 0,
            hash};
        // Read before the append below, while the last mark is still an earlier row's. If it says
        // row 41 with 40 rows, and this entry follows row 41 with that same hash, the new count is
        // 41 without a scan. Otherwise COUNT(*) runs inside the transaction and so includes the
        // row just inserted.
        const std::optional<AuditMark> anchored = anchor.last();
        // Counting a large table at every row would be slow: the anchor's count goes on from
        // its last mark when that mark is the row before.
        const qint64 count =
            anchored && anchored->cod == previousCod && anchored->hash == previous
                ? anchored->count + 1
                : scalar(m_store, QStringLiteral("SELECT COUNT(*) FROM Auditoria"), {}, kFailure);
        anchor.append({mark.cod, count, hash});
        marked = mark.cod;
    });
    // Reached only if inTransaction did not throw. After a throw, a mark already in the file stays
    // unconfirmed, the state verify() can step over.
    if (marked > 0)
        anchor.confirm(marked);
    return changed;
}

QList<AuditTrail::Row> AuditTrail::latest(int count)
{
    QSqlQuery rows = runSql(m_store,
                            QStringLiteral("SELECT Cod, Momento, Login, Endereco, Acao, Detalhes "
                                           "FROM Auditoria ORDER BY Cod DESC LIMIT ?"),
                            {count}, QStringLiteral("Não foi possível ler a auditoria"));
    QList<Row> found;
    while (rows.next()) {
        found.append({rows.value(0).toLongLong(), m_store.dialect().readTimestamp(rows.value(1)),
                      AuditEntry{rows.value(2).toString(), rows.value(3).toString(),
                                 rows.value(4).toString(), rows.value(5).toString()}});
    }
    return found;
}

std::optional<AuditTrail::Broken> AuditTrail::firstBroken()
{
    // Walks the whole table from the oldest row, carrying the last hash seen. Rows taken off the
    // end leave a shorter chain that still holds, so they show only in anchorMismatch.
    QSqlQuery rows = runSql(m_store,
                            QStringLiteral("SELECT Cod, Momento, Login, Endereco, Acao, Detalhes, "
                                           "Hash_Anterior, Hash FROM Auditoria ORDER BY Cod"),
                            {}, QStringLiteral("Não foi possível ler a auditoria"));
    QString previous;
    while (rows.next()) {
        const qint64 cod = rows.value(0).toLongLong();
        const QString moment = m_store.dialect()
                                   .readTimestamp(rows.value(1))
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const AuditEntry entry{rows.value(2).toString(), rows.value(3).toString(),
                               rows.value(4).toString(), rows.value(5).toString()};
        // With row 5 of 4, 5, 6 gone, row 6 still names the hash of 5 while `previous` is that of
        // 4, so 6 is the row reported. The first row must name an empty hash, so rows cut from the
        // start show here too.
        if (rows.value(6).toString() != previous)
            return Broken{cod, QStringLiteral("não segue a linha antes dela")};
        if (rows.value(7).toString() != chainHash(previous, moment, entry))
            return Broken{cod, QStringLiteral("foi alterada depois de gravada")};
        previous = rows.value(7).toString();
    }
    return std::nullopt;
}

// Tries the differences in order: an empty table, the marked row present but with another count,
// rows gone from the end, and otherwise a chain rebuilt. One row's hash can stand for those before
// it only because verify() has already had firstBroken check the links.
QString AuditTrail::anchorMismatch(const AuditMark &anchored)
{
    const QString failure = QStringLiteral("Não foi possível ler a auditoria");
    const qint64 rows =
        scalar(m_store, QStringLiteral("SELECT COUNT(*) FROM Auditoria"), {}, failure);
    if (rows == 0) {
        return QStringLiteral("a tabela Auditoria está vazia, mas a âncora registra %1 linhas, "
                              "até a linha %2")
            .arg(anchored.count)
            .arg(anchored.cod);
    }
    QSqlQuery found = runSql(m_store, QStringLiteral("SELECT Cod FROM Auditoria WHERE Hash = ?"),
                             {anchored.hash}, failure);
    if (found.next() && found.value(0).toLongLong() == anchored.cod) {
        // Counted only up to the marked row, since rows added later under another anchor are no
        // mismatch.
        const qint64 upTo =
            scalar(m_store, QStringLiteral("SELECT COUNT(*) FROM Auditoria WHERE Cod <= ?"),
                   {anchored.cod}, failure);
        if (upTo == anchored.count)
            return {};
        return QStringLiteral("até a linha %1 a tabela tem %2 linhas, mas a âncora registra %3")
            .arg(anchored.cod)
            .arg(upTo)
            .arg(anchored.count);
    }
    const qint64 lastCod =
        scalar(m_store, QStringLiteral("SELECT MAX(Cod) FROM Auditoria"), {}, failure);
    if (lastCod < anchored.cod) {
        // A table ending at 7 lacks row 8 when the mark is at 8, and rows 8 to 10 when it is at
        // 10.
        const QString missing = lastCod + 1 == anchored.cod
                                    ? QStringLiteral("falta a linha %1, a última").arg(anchored.cod)
                                    : QStringLiteral("faltam as linhas %1 a %2, as últimas")
                                          .arg(lastCod + 1)
                                          .arg(anchored.cod);
        return QStringLiteral("%1 (a tabela tem %2 linhas e termina na linha %3; a âncora "
                              "registra %4 linhas, até a linha %5)")
            .arg(missing)
            .arg(rows)
            .arg(lastCod)
            .arg(anchored.count)
            .arg(anchored.cod);
    }
    // The table reaches the marked Cod, yet looking up the marked hash did not lead to that Cod,
    // so its rows are not the ones the anchor saw.
    return QStringLiteral("a corrente foi refeita: a linha %1 não tem o hash que a âncora "
                          "registrou (%2…), e a tabela tem %3 linhas, até a linha %4, onde a "
                          "âncora registra %5")
        .arg(anchored.cod)
        .arg(anchored.hash.left(12))
        .arg(rows)
        .arg(lastCod)
        .arg(anchored.count);
}

AuditTrail::Verdict AuditTrail::verify()
{
    if (const auto broken = firstBroken()) {
        return {false, QStringLiteral("A auditoria está quebrada: a linha %1 %2.")
                           .arg(broken->cod)
                           .arg(broken->why)};
    }
    const AuditAnchor anchor(m_store.config().auditAnchor);
    const QString failure = QStringLiteral("Não foi possível ler a auditoria");
    // A kill between a mark and the store's commit leaves a mark whose row never was, and never
    // said to be stored: the store must hold the mark before it.
    AuditAnchor::Tail tail = anchor.tail();
    QStringList cutShort;
    // Steps back over marks that are unconfirmed and whose hash is not in the table; an
    // unconfirmed mark whose row is there stays, as after a kill between commit and confirm. With
    // 10 stored, then 11 twice unconfirmed and absent, the check falls back to 10 and names 11
    // once. The earliest mark of the tail is kept in any case, so there is still one to compare.
    while (tail.size() > 1 && !tail.last().stored &&
           scalar(m_store, QStringLiteral("SELECT COUNT(*) FROM Auditoria WHERE Hash = ?"),
                  {tail.last().mark.hash}, failure) == 0) {
        const QString cod = QString::number(tail.last().mark.cod);
        if (!cutShort.contains(cod))
            cutShort.prepend(cod);
        tail.removeLast();
    }
    std::optional<AuditMark> last =
        tail.isEmpty() ? std::nullopt : std::optional<AuditMark>(tail.last().mark);
    if (!last) {
        const bool rows =
            scalar(m_store, QStringLiteral("SELECT COUNT(*) FROM Auditoria"), {}, failure) > 0;
        // Having no mark to compare does not make the verdict false: the text only says that the
        // chain alone was checked, when an anchor is set and the table has rows.
        if (!anchor.enabled() || !rows)
            return {true, QStringLiteral("A auditoria está inteira.")};
        return {true, QStringLiteral("A auditoria está inteira até onde a corrente mostra: ainda "
                                     "não há âncora fora do banco (%1); ela começa na próxima "
                                     "linha gravada.")
                          .arg(anchor.path())};
    }
    if (const QString mismatch = anchorMismatch(*last); !mismatch.isEmpty())
        return {false, QStringLiteral("A auditoria está quebrada: %1.").arg(mismatch)};
    QString said = QStringLiteral("A auditoria está inteira.");
    if (!cutShort.isEmpty()) {
        said += cutShort.size() == 1
                    ? QStringLiteral(" A marca da linha %1 na âncora é de uma gravação "
                                     "interrompida antes de chegar ao banco.")
                          .arg(cutShort.first())
                    : QStringLiteral(" As marcas das linhas %1 na âncora são de gravações "
                                     "interrompidas antes de chegar ao banco.")
                          .arg(cutShort.join(QStringLiteral(", ")));
    }
    // A mark's count includes its own row: a first mark with count 6 means five rows were there
    // before the anchor began.
    if (const std::optional<AuditMark> first = anchor.first(); first && first->count > 1) {
        said += QStringLiteral(" A âncora começa na linha %1: as anteriores só a corrente "
                               "confere.")
                    .arg(first->cod);
    }
    const qint64 lastCod =
        scalar(m_store, QStringLiteral("SELECT MAX(Cod) FROM Auditoria"), {}, failure);
    // With the last mark at 20 and the table ending at 23, rows 21 to 23 are named. firstBroken
    // has checked their links, so the verdict stays true.
    if (lastCod > last->cod) {
        // Rows written from another machine, or by a user with another data folder, go to that
        // anchor: the portal's service and an operator at the command line each keep their own.
        said += QStringLiteral(" As linhas %1 a %2 não estão nesta âncora: foram gravadas com "
                               "outra (de outra máquina ou de outro usuário do sistema).")
                    .arg(last->cod + 1)
                    .arg(lastCod);
    }
    return {true, said};
}
