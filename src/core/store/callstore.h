#pragma once

#include "store/sqldialect.h"
#include "store/storeconfig.h"

#include <functional>
#include <memory>
#include <optional>
#include <QSqlDatabase>
#include <QString>
#include <sys/types.h>
#include <thread>

// The connection to the calls store behind the alias "Mev", and which file it opened. The
// store's other classes take it by reference and run their statements on it. Every failure
// throws Failure with the engine's message.
class CallStore
{
public:
    // What opening does when the SQLite file is not there: a program that only reads the store
    // says so instead of leaving an empty one behind.
    enum class Missing { Create, Refuse };

    explicit CallStore(const StoreConfig &config,
                       const QString &connectionName = QStringLiteral("Mev"),
                       Missing missing = Missing::Create);
    CallStore(const StoreConfig &config, Missing missing)
        : CallStore(config, QStringLiteral("Mev"), missing)
    {
    }
    ~CallStore();
    CallStore(const CallStore &) = delete;
    CallStore &operator=(const CallStore &) = delete;

    // Opens the store, creating the file, its folder and the tables when missing (unless made
    // with Missing::Refuse); nothing when it is open. Every operation of the store's classes opens
    // it when needed.
    void open();
    void close();
    bool isOpen() const { return m_open; }
    // Counts the openings: a statement prepared before the last one is gone.
    int openings() const { return m_openings; }
    // The SQLite file at the store's path was deleted or replaced since it was opened: what is
    // written now goes into a file nobody else reads.
    bool fileReplaced() const;
    QString location() const;
    QSqlDatabase database() const;

    // Runs the work in one transaction: all of it or, when it throws Failure, none of it.
    void inTransaction(const QString &what, const std::function<void()> &work);
    // The same on the connection as it is, without opening it: for the steps of opening it.
    void inTransactionOnConnection(const QString &what, const std::function<void()> &work);
    [[noreturn]] void fail(const QString &what, const QString &detail) const;
    bool isPostgres() const { return !m_config.isSqlite(); }
    const StoreConfig &config() const { return m_config; }
    // [Privacy] maskDigits changed while the program runs: what is shown from now on hides that
    // many digits.
    void setMaskDigits(int digits) { m_config.maskDigits = digits; }
    const SqlDialect &dialect() const { return m_dialect; }

    // Counts the changes made to the tariffs through this connection, so that whoever prices
    // calls on it reads them again at once; another desk's changes are read now and then.
    int tariffChanges() const { return m_tariffChanges; }
    void tariffsChanged() { ++m_tariffChanges; }

    // The statements the store's classes run for every stored batch, prepared once for each
    // opening (storesql.h).
    struct KeptStatements;
    KeptStatements &keptStatements();

private:
    StoreConfig m_config;
    QString m_connectionName;
    Missing m_missing;
    SqlDialect m_dialect;
    bool m_open = false;
    int m_openings = 0;
    int m_tariffChanges = 0;
    std::optional<std::pair<dev_t, ino_t>> m_openedFile;
    std::thread::id m_madeBy = std::this_thread::get_id();
    std::unique_ptr<KeptStatements> m_kept;
};
