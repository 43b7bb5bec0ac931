#include "store/storeschema.h"

#include "call/callcolumns.h"
#include "common/failure.h"
#include "store/callstore.h"
#include "store/partitionconversion.h"
#include "tariff/contactnumber.h"
#include "tariff/pricing.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kFailure = QStringLiteral("Não foi possível criar as tabelas");
// The key of PostgreSQL's advisory lock held while the tables are created or migrated.
constexpr qint64 kSchemaLock = 0x42696c68; // "Bilh"

} // namespace

void StoreSchema::fillDurationSeconds()
{
    QSqlQuery calls(m_store.database());
    calls.setForwardOnly(true);
    QSqlQuery update(m_store.database());
    if (!calls.exec(QStringLiteral("SELECT Cod, \"Duraçao\" FROM Tbl_Simples")) ||
        !update.prepare(QStringLiteral("UPDATE Tbl_Simples SET Segundos = ? WHERE Cod = ?")))
        m_store.fail(kFailure, calls.lastError().text());
    while (calls.next()) {
        const auto seconds = durationSeconds(calls.value(1).toString());
        if (!seconds)
            continue;
        update.bindValue(0, *seconds);
        update.bindValue(1, calls.value(0));
        if (!update.exec())
            m_store.fail(kFailure, update.lastError().text());
    }
}

void StoreSchema::fillContactNumbers()
{
    // In batches by Cod, each read whole before it is written: PostgreSQL drops the rest of a
    // query's rows when another statement runs on its connection. Calls of unknown direction
    // come from exchanges that tell no missed call: they are left alone.
    QSqlQuery update(m_store.database());
    if (!update.prepare(QStringLiteral("UPDATE Tbl_Simples SET Numero_Contato = ? WHERE Cod = ?")))
        m_store.fail(kFailure, update.lastError().text());
    const DialPlan &plan = m_store.config().pricing.plan;
    qint64 after = 0;
    for (;;) {
        QSqlQuery calls(m_store.database());
        calls.setForwardOnly(true);
        if (!calls.prepare(QStringLiteral("SELECT Cod, Numero_Disc, Direcao FROM Tbl_Simples "
                                          "WHERE Cod > ? AND Direcao IN ('S', 'E') ORDER BY Cod "
                                          "LIMIT 5000")))
            m_store.fail(kFailure, calls.lastError().text());
        calls.addBindValue(after);
        if (!calls.exec())
            m_store.fail(kFailure, calls.lastError().text());
        std::vector<std::pair<qint64, QString>> contacts;
        while (calls.next()) {
            after = calls.value(0).toLongLong();
            contacts.emplace_back(
                after, contactNumber(calls.value(1).toString(), calls.value(2).toString(), plan));
        }
        if (contacts.empty())
            return;
        for (const auto &[cod, contact] : contacts) {
            if (contact.isEmpty())
                continue;
            update.bindValue(0, columnText(contact, CallColumn::NumeroContato));
            update.bindValue(1, cod);
            if (!update.exec())
                m_store.fail(kFailure, update.lastError().text());
        }
    }
}

int StoreSchema::version()
{
    QSqlDatabase db = m_store.database();
    if (!db.tables().contains(QStringLiteral("Versao_Esquema"), Qt::CaseInsensitive))
        return 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(Versao) FROM Versao_Esquema")))
        m_store.fail(QStringLiteral("Não foi possível ler a versão do banco"),
                     query.lastError().text());
    return query.next() ? query.value(0).toInt() : 0;
}

void StoreSchema::ensure()
{
    if (version() == kVersion)
        return;
    m_store.inTransactionOnConnection(kFailure, [this] {
        // Two programs opening a new or older store at once (capture stations starting together,
        // the capture and its mail courier) would both create or migrate it; the second one waits
        // here and then finds it done.
        if (m_store.isPostgres())
            run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock));
        const int from = version();
        if (from == kVersion)
            return;
        if (from > kVersion) {
            m_store.fail(QStringLiteral("O banco foi criado por uma versão mais nova do programa"),
                         QStringLiteral("versão %1").arg(from));
        }
        if (from > 0 && m_store.isPostgres())
            PartitionConversion(m_store.database()).abandon();
        const SqlDialect &dialect = m_store.dialect();
        QStringList statements =
            from == 0 ? dialect.createSchemaStatements() : dialect.migrationStatements(from);
        statements
            << QStringLiteral("CREATE TABLE IF NOT EXISTS Versao_Esquema (Versao INTEGER)")
            << QStringLiteral("DELETE FROM Versao_Esquema")
            << QStringLiteral("INSERT INTO Versao_Esquema (Versao) VALUES (%1)").arg(kVersion);
        for (const QString &statement : statements)
            run(statement);
        // A new PostgreSQL store keeps its calls by month from the start; one of the earlier
        // form is converted by --particionar while capture goes on.
        if (from == 0 && m_store.isPostgres())
            PartitionConversion(m_store.database()).partitionEmptyTable(QDate::currentDate());
        if (from > 0 && from < 6)
            fillDurationSeconds();
        if (from > 0 && from < 23)
            fillContactNumbers();
    });
}

void StoreSchema::run(const QString &statement)
{
    QSqlQuery query(m_store.database());
    if (!query.exec(statement))
        m_store.fail(kFailure, query.lastError().text());
}
