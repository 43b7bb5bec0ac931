#pragma once

#include "store/calllist.h"
#include "store/callstore.h"

#include <memory>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>

// Store tests run on SQLite and, when BILHETADOR_TEST_DRIVER is QPSQL, on the PostgreSQL server
// that scripts/with-postgres started, each fixture in a database of its own.
inline bool testingPostgres()
{
    return qEnvironmentVariable("BILHETADOR_TEST_DRIVER") == QLatin1String("QPSQL");
}

inline QString uniqueName(const char *prefix)
{
    static int next = 0;
    return QStringLiteral("%1_%2_%3")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(++next);
}

// Takes away the summary of later legs (version 28), as a store of an earlier version has it,
// whether or not it was taken already; false when a statement fails.
inline bool dropLegSummary(QSqlQuery &old)
{
    const bool postgres = old.driver()->dbmsType() == QSqlDriver::PostgreSQL;
    const QStringList statements =
        postgres ? QStringList{"DROP TRIGGER IF EXISTS Tbl_Simples_Pernas_Alteracao ON Tbl_Simples",
                               "DROP TRIGGER IF EXISTS Tbl_Simples_Pernas_Exclusao ON Tbl_Simples",
                               "DROP FUNCTION IF EXISTS Resume_Pernas_Alteradas()",
                               "DROP FUNCTION IF EXISTS Resume_Pernas_Excluidas()"}
                 : QStringList{"DROP TRIGGER IF EXISTS Tbl_Simples_Pernas_Antes_Exclusao",
                               "DROP TRIGGER IF EXISTS Tbl_Simples_Pernas_Exclusao",
                               "DROP TRIGGER IF EXISTS Tbl_Simples_Pernas_Antes_Alteracao",
                               "DROP TRIGGER IF EXISTS Tbl_Simples_Pernas_Alteracao"};
    for (const QString &statement :
         statements + QStringList{"DROP TABLE IF EXISTS Resumo_Pernas"}) {
        if (!old.exec(statement))
            return false;
    }
    return true;
}

// Takes away what tying a call's legs added to the calls table, as a store of version 18 or
// before; false when a statement fails.
inline bool dropCallLegs(QSqlQuery &old)
{
    if (!dropLegSummary(old))
        return false;
    for (const char *statement :
         {"DROP INDEX Tbl_Simples_Chave_Chamada", "DROP INDEX Tbl_Simples_Pernas_Seguintes",
          "ALTER TABLE Tbl_Simples DROP COLUMN Chave_Chamada",
          "ALTER TABLE Tbl_Simples DROP COLUMN Perna"}) {
        if (!old.exec(QString::fromLatin1(statement)))
            return false;
    }
    return true;
}

// Runs a statement on the PostgreSQL server a configuration names, outside its database: a
// database is made and dropped from there.
inline void runOnServer(const StoreConfig &config, const QString &statement)
{
    const QString admin = uniqueName("admin");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(config.driver, admin);
        db.setHostName(config.host);
        db.setPort(config.port);
        db.setUserName(config.user);
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open())
            QSqlQuery(db).exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(admin);
}

// Creates the PostgreSQL database a configuration names.
inline void createTestDatabase(const StoreConfig &config)
{
    runOnServer(config, QStringLiteral("CREATE DATABASE ") + config.database);
}

inline StoreConfig testStoreConfig(const QTemporaryDir &folder, int busyTimeoutMs = 5000)
{
    StoreConfig config;
    config.busyTimeoutMs = busyTimeoutMs;
    config.auditAnchor = folder.filePath(QStringLiteral("dados/auditoria.ancora"));
    config.secretsKey = folder.filePath(QStringLiteral("dados/segredos.chave"));
    if (!testingPostgres()) {
        config.database = folder.filePath(QStringLiteral("dados/Mev.sqlite"));
        return config;
    }
    config.driver = QStringLiteral("QPSQL");
    config.host = qEnvironmentVariable("BILHETADOR_TEST_PG_HOST");
    config.port = qEnvironmentVariableIntValue("BILHETADOR_TEST_PG_PORT");
    config.user = qEnvironmentVariable("BILHETADOR_TEST_PG_USER");
    config.database = uniqueName("teste");
    createTestDatabase(config);
    return config;
}

// The [Mev] group of a settings file that leads to the store.
inline QByteArray settingsFor(const StoreConfig &config)
{
    QByteArray text =
        "[Mev]\ndriver=" + config.driver.toUtf8() + "\ndatabase=" + config.database.toUtf8() + "\n";
    if (!config.isSqlite()) {
        text += "host=" + config.host.toUtf8() + "\nport=" + QByteArray::number(config.port) +
                "\nuser=" + config.user.toUtf8() + "\n";
    }
    return text;
}

// A calls store of its own, with a connection name of its own.
struct TemporaryStore
{
    QTemporaryDir folder;
    StoreConfig config;
    std::unique_ptr<CallStore> store;

    explicit TemporaryStore(int busyTimeoutMs = 5000)
        : config(testStoreConfig(folder, busyTimeoutMs)),
          store(std::make_unique<CallStore>(config, connectionName()))
    {
    }

    static QString connectionName() { return uniqueName("test"); }
};

// Another process holding the store's write lock until it goes.
class StoreLock
{
public:
    explicit StoreLock(const StoreConfig &config) : m_name(uniqueName("lock"))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(config.driver, m_name);
        db.setDatabaseName(config.database);
        db.setHostName(config.host);
        if (config.port)
            db.setPort(config.port);
        db.setUserName(config.user);
        db.open();
        QSqlQuery lock(db);
        if (config.isSqlite()) {
            lock.exec(QStringLiteral("BEGIN IMMEDIATE"));
        } else {
            db.transaction();
            lock.exec(QStringLiteral("LOCK TABLE Tbl_Simples IN ACCESS EXCLUSIVE MODE"));
        }
    }
    ~StoreLock()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name);
            db.rollback();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    QString m_name;
};

// Takes away what version 23 added (each call's other party in one form), as a store of an
// earlier version has it.
inline bool dropContactNumbers(QSqlQuery &old)
{
    return old.exec(QStringLiteral("DROP INDEX Tbl_Simples_Contato")) &&
           old.exec(QStringLiteral("ALTER TABLE Tbl_Simples DROP COLUMN Numero_Contato"));
}

// Takes away the columns the calls table gained after version 18, as a store of that version or
// before; false when a statement fails.
inline bool dropColumnsAfter18(QSqlQuery &old)
{
    return dropCallLegs(old) && dropContactNumbers(old);
}

// Each stored call as "RAMAL HH:MM:SS", in Cod order: enough to tell generated calls apart.
inline QStringList storedCallTimes(CallStore &store)
{
    QStringList calls;
    for (const CallRow &row : CallList(store).callsAfter(0, 1'000'000))
        calls << row.ramal + u' ' + row.horaFinal.toString(QStringLiteral("HH:mm:ss"));
    return calls;
}

// The same form for a 65-character record as the exchange writes it.
inline QString storedFormOf(const QByteArray &record)
{
    return QString::fromLatin1(record.left(6).trimmed() + ' ' + record.mid(22, 8));
}
