#pragma once

#include "regional/regionalsettings.h"
#include "store/callrow.h"
#include "store/journalposition.h"
#include "store/reportrows.h"
#include "store/sqldialect.h"
#include "store/storeconfig.h"

#include <functional>
#include <memory>
#include <optional>
#include <QElapsedTimer>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <sys/types.h>
#include <vector>

// The calls store behind the alias "Mev": the calls table Tbl_Simples, the users table Usuarios
// (read only), the rejected lines and how far each station's raw journal has been stored.
// Every failure throws Failure with the engine's message.
class CallStore
{
public:
    static constexpr int kSchemaVersion = 6;
    static constexpr int kTariffsRefreshMs = 60'000;
    // A pass that prices many calls again pauses this long between its batches, so that a
    // capturing connection waiting for the lock gets it.
    static constexpr int kRatingPauseMs = 30;

    explicit CallStore(const StoreConfig &config,
                       const QString &connectionName = QStringLiteral("Mev"));
    ~CallStore();
    CallStore(const CallStore &) = delete;
    CallStore &operator=(const CallStore &) = delete;

    // Opens the store, creating the file, its folder and the tables when missing; nothing when
    // it is open. Every operation below opens it when needed.
    void open();
    void close();
    bool isOpen() const;
    // The SQLite file at the store's path was deleted or replaced since it was opened: what is
    // written now goes into a file nobody else reads.
    bool fileReplaced() const;
    QString location() const;
    QSqlDatabase database() const;

    // Stores the outcomes of consecutive lines, marked with the station that captured them, and
    // the journal position they reach (none: the position stays), all or nothing. Returns the Cod
    // of each stored call.
    QList<qint64> storeCaptured(const std::vector<CaptureOutcome> &outcomes,
                                const JournalPosition &reached, const QString &station);
    JournalPosition journalPosition(const QString &station);
    // Whether the store has this call already (the same fields, from any station), or this
    // rejected line from this station.
    bool holds(const CaptureOutcome &outcome, const QString &station);

    qint64 countCalls();
    // Up to `limit` calls with Cod above `afterCod`, in Cod order.
    QList<CallRow> callsAfter(qint64 afterCod, int limit);

    // A window of the calls in Cod order, reached from a boundary: skip `offset` calls going
    // forward from above `boundary` (or from the first call), or backward from below it (or
    // from the last call). Either way the result is in ascending Cod order.
    enum class Direction { Forward, Backward };
    QList<CallRow> fetchCalls(Direction direction, std::optional<qint64> boundary, qint64 offset,
                              int limit);
    // How many calls have a Cod below this one: its row in the list.
    qint64 countCallsBefore(qint64 cod);
    void deleteCall(qint64 cod);

    // The calls-by-code report's query, qimp: the calls of one user code whose Data_Final lies
    // from inicio to fim, both days included, joined with that code's users rows (a call whose
    // code has no users row is left out). Columns Ramal, Numero_Disc, Cod_Usuario, Nome, Setor,
    // "Duraçao", Data_Final, in Data_Final, Hora_Final, Cod order. Dates and times read in the
    // regional short-date and long-time formats.
    std::unique_ptr<ReportRows> callsByCode(QDate inicio, QDate fim, const QString &senha,
                                            const RegionalSettings &regional);
    // The calls of one extension in the period: Data_Final, Hora_Final, Numero_Disc, "Duraçao",
    // Cod_Usuario.
    std::unique_ptr<ReportRows> callsByExtension(QDate inicio, QDate fim, const QString &ramal,
                                                 const RegionalSettings &regional);
    // Every call in the period: Data_Final, Hora_Final, Ramal, Tronco, Numero_Disc, "Duraçao",
    // Cod_Usuario, Tipo_Chamada.
    std::unique_ptr<ReportRows> callsInPeriod(QDate inicio, QDate fim,
                                              const RegionalSettings &regional);
    QList<RejectedLine> rejectedLines();
    // Each capturing station and when it last received a record, the quietest first.
    QList<QPair<QString, QDateTime>> stationActivity();

    // Opens the store when needed and runs one statement with bound values; `what` heads the
    // failure. For the store's own classes.
    QSqlQuery run(const QString &sql, const QVariantList &values, const QString &what);
    // Runs the work in one transaction: all of it or, when it throws Failure, none of it.
    void inTransaction(const QString &what, const std::function<void()> &work);
    [[noreturn]] void fail(const QString &what, const QString &detail) const;
    bool isPostgres() const { return !m_config.isSqlite(); }
    const StoreConfig &config() const { return m_config; }
    const SqlDialect &dialect() const { return m_dialect; }
    // A call's columns as the store keeps them, Ramal to Estacao, then its Classe and Custo.
    QVariantList callValues(const CallRow &call, const QString &station) const;
    static QString callColumns();

    // The tariffs, each class's rows by date.
    std::vector<Tariff> tariffs();
    // All or nothing: a row of the same class and date is replaced, a new one added. Returns
    // how many were new.
    int importTariffs(const std::vector<Tariff> &tariffs);
    void removeTariff(CallClass callClass, QDate from);
    // Prices the calls of the period again in one transaction per batch of calls after
    // `afterCod`, with the tariffs now in force for their dates. Returns the last Cod rated, or
    // 0 when none was left. Only the calls without a class when `onlyUnrated`.
    struct RatingBatch
    {
        QDate inicio;
        QDate fim;
        bool onlyUnrated = false;
        qint64 afterCod = 0;
        int size = 500;
    };
    qint64 rateCalls(const RatingBatch &batch);

    static QString columnText(const QString &text, int size);
    static QString rejectedText(const QString &line);

private:
    struct Statements;

    void ensureSchema();
    void refreshTariffs();
    int schemaVersion();
    // Calls stored before durations were kept in seconds get theirs.
    void fillDurationSeconds();
    void insertCall(const CallRow &call, const QString &station, QList<qint64> &cods);
    void insertRejected(const RejectedLine &rejected, const QString &station);
    QList<CallRow> readCalls(QSqlQuery &query) const;
    StoreConfig m_config;
    QString m_connectionName;
    SqlDialect m_dialect;
    std::unique_ptr<Statements> m_statements;
    std::optional<std::pair<dev_t, ino_t>> m_openedFile;
    CallPricer m_pricer;
    QElapsedTimer m_tariffsRead; // the tariffs are read again now and then: another desk edits them
};
