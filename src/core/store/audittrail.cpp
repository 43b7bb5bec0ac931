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
    const QString fields =
        QStringList{previous, moment, entry.login, entry.endereco, entry.acao, entry.detalhes}.join(
            QChar(0x1f));
    return QString::fromLatin1(
        QCryptographicHash::hash(fields.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

AuditTrail::AuditTrail(CallStore &store) : m_store(store) {}

void AuditTrail::record(const AuditEntry &entry)
{
    m_store.inTransaction(kFailure, [&] {
        if (!m_store.config().isSqlite()) {
            // One writer at a time: two rows must not both follow the same one. LOCK cannot be
            // prepared.
            QSqlQuery lock(m_store.database());
            if (!lock.exec(QStringLiteral("LOCK TABLE Auditoria IN EXCLUSIVE MODE")))
                m_store.fail(kFailure, lock.lastError().text());
        }
        QSqlQuery last =
            runSql(m_store, QStringLiteral("SELECT Hash FROM Auditoria ORDER BY Cod DESC LIMIT 1"),
                   {}, kFailure);
        const QString previous = last.next() ? last.value(0).toString() : QString();
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const QString moment = QDateTime::currentDateTime().toString(format);
        runSql(m_store,
               QStringLiteral("INSERT INTO Auditoria (Momento, Login, Endereco, Acao, Detalhes, "
                              "Hash_Anterior, Hash) VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {m_store.dialect().timestamp(QDateTime::fromString(moment, format)), entry.login,
                entry.endereco, entry.acao, entry.detalhes, previous,
                chainHash(previous, moment, entry)},
               kFailure);
    });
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
        if (rows.value(6).toString() != previous)
            return Broken{cod, QStringLiteral("não segue a linha antes dela")};
        if (rows.value(7).toString() != chainHash(previous, moment, entry))
            return Broken{cod, QStringLiteral("foi alterada depois de gravada")};
        previous = rows.value(7).toString();
    }
    return std::nullopt;
}
