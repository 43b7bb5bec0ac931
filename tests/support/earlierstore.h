#pragma once

#include "store/sqldialect.h"
#include "store/storeconfig.h"
#include "store/storeschema.h"
#include "storefixture.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// A PostgreSQL store of the current version whose calls table has the form stores had before
// they were kept by month: one table. Returns what failed, or an empty text.
inline QString makeEarlierStore(const StoreConfig &config)
{
    const QString name = uniqueName("anterior");
    QString failed;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(config.driver, name);
        db.setHostName(config.host);
        db.setPort(config.port);
        db.setUserName(config.user);
        db.setDatabaseName(config.database);
        if (!db.open())
            failed = db.lastError().text();
        QStringList statements = SqlDialect(true).createSchemaStatements();
        statements
            << QStringLiteral("CREATE TABLE Versao_Esquema (Versao INTEGER)")
            << QStringLiteral("INSERT INTO Versao_Esquema VALUES (%1)").arg(StoreSchema::kVersion);
        QSqlQuery query(db);
        for (const QString &statement : std::as_const(statements)) {
            if (failed.isEmpty() && !query.exec(statement))
                failed = statement + QStringLiteral(": ") + query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return failed;
}

// Every call as its Cod and a hash of its whole row, in Cod order.
inline QStringList rowHashes(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT Cod, md5(t::text) FROM Tbl_Simples t ORDER BY Cod"));
    QStringList found;
    while (query.next())
        found << query.value(0).toString() + u' ' + query.value(1).toString();
    return found;
}
