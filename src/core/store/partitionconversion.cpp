#include "store/partitionconversion.h"

#include "common/failure.h"
#include "store/monthpartitions.h"
#include "store/partitionsql.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

namespace {

const QString kFailure = QStringLiteral("Não foi possível particionar a tabela de chamadas");
const QString kTwin = QStringLiteral("tbl_simples_particionada");
// The ends of the twin's indexes' names until they take the table's.
const QString kTwinIndex = QStringLiteral("_p");
// Held by the station that converts, for as long as it does.
constexpr qint64 kConversionLock = 0x42696c6843; // "BilhC"
constexpr int kAttempts = 400;
constexpr int kMaxBatch = 200'000;

QDate firstOf(QDate day)
{
    return QDate(day.year(), day.month(), 1);
}

} // namespace

bool PartitionConversion::twinExists()
{
    QSqlQuery query =
        execOn(m_db, QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {kTwin}, kFailure);
    return query.next() && query.value(0).toBool();
}

QList<QDate> PartitionConversion::monthsWithCalls()
{
    // One look into the day's index a month, whatever the number of calls.
    QSqlQuery query = execOn(
        m_db,
        QStringLiteral(
            "WITH RECURSIVE m(d) AS (SELECT date_trunc('month', MIN(Data_Final))::date FROM "
            "Tbl_Simples UNION ALL SELECT (SELECT date_trunc('month', MIN(Data_Final))::date FROM "
            "Tbl_Simples WHERE Data_Final >= (m.d + interval '1 month')::date) FROM m WHERE m.d IS "
            "NOT NULL) SELECT d FROM m WHERE d IS NOT NULL"),
        {}, kFailure);
    QList<QDate> months;
    while (query.next())
        months << query.value(0).toDate();
    return months;
}

void PartitionConversion::createTwin(const QList<QDate> &months)
{
    const auto run = [this](const QString &sql, const QVariantList &values = {}) {
        return execOn(m_db, sql, values, kFailure);
    };
    run(QStringLiteral("CREATE TABLE %1 (LIKE Tbl_Simples INCLUDING DEFAULTS INCLUDING IDENTITY) "
                       "PARTITION BY RANGE (Data_Final)")
            .arg(kTwin));
    run(QStringLiteral("CREATE TABLE %1 PARTITION OF %2 DEFAULT")
            .arg(MonthPartitions::kDefaultPartition, kTwin));
    // The table's own indexes, each on the twin under a name of its own until the twin takes the
    // table's place; the key becomes an index of the Cods, since a partitioned table's keys must
    // hold the month's column and an old call may have no day. Cods stay one per call: they come
    // from the table's sequence only.
    QSqlQuery indexes =
        run(QStringLiteral("SELECT c.relname, pg_get_indexdef(i.indexrelid), i.indisunique FROM "
                           "pg_index i JOIN pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = "
                           "'tbl_simples'::regclass AND NOT i.indisprimary ORDER BY c.relname"));
    QStringList statements = {
        QStringLiteral("CREATE INDEX tbl_simples_cod%1 ON %2 (Cod)").arg(kTwinIndex, kTwin)};
    static const QRegularExpression definition(QStringLiteral("^CREATE INDEX (\\S+) ON (\\S+) "));
    while (indexes.next()) {
        const QString text = indexes.value(1).toString();
        const QRegularExpressionMatch match = definition.match(text);
        if (indexes.value(2).toBool() || !match.hasMatch()) {
            throw Failure(QStringLiteral("%1: o índice %2 não cabe numa tabela particionada")
                              .arg(kFailure, indexes.value(0).toString()));
        }
        statements << QStringLiteral("CREATE INDEX %1%2 ON %3 %4")
                          .arg(match.captured(1), kTwinIndex, kTwin,
                               text.mid(match.capturedLength()));
    }
    for (const QString &statement : std::as_const(statements))
        run(statement);
    for (const QDate month : months)
        run(MonthPartitions::createStatement(month, kTwin));
}

void PartitionConversion::putTwinInPlace()
{
    const auto run = [this](const QString &sql, const QVariantList &values = {}) {
        return execOn(m_db, sql, values, kFailure);
    };
    // The table's triggers and grants, made again on the twin once it has the table's name.
    QStringList triggers;
    for (QSqlQuery query = run(QStringLiteral(
             "SELECT pg_get_triggerdef(oid) FROM pg_trigger WHERE tgrelid = "
             "'tbl_simples'::regclass AND NOT tgisinternal AND tgname <> 'tbl_simples_espelho' "
             "ORDER BY tgname"));
         query.next();)
        triggers << query.value(0).toString();
    // What other logins may do with the table (a desk's, a report's) stays theirs.
    for (QSqlQuery query = run(QStringLiteral(
             "SELECT format('GRANT %s ON Tbl_Simples TO %s', privilege_type, CASE WHEN grantee = "
             "'PUBLIC' THEN 'PUBLIC' ELSE quote_ident(grantee) END) FROM "
             "information_schema.role_table_grants WHERE table_name = 'tbl_simples' AND grantee "
             "<> current_user"));
         query.next();)
        triggers << query.value(0).toString();
    QStringList indexes;
    for (QSqlQuery query =
             run(QStringLiteral("SELECT c.relname FROM pg_index i JOIN pg_class c "
                                "ON c.oid = i.indexrelid WHERE i.indrelid = ?::regclass"),
                 {kTwin});
         query.next();)
        indexes << query.value(0).toString();
    // The next call takes the Cod after the last one given.
    QSqlQuery last = run(QStringLiteral("SELECT pg_sequence_last_value(pg_get_serial_sequence("
                                        "'tbl_simples', 'cod')::regclass)"));
    if (last.next() && !last.value(0).isNull()) {
        run(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'cod'), ?)"),
            {kTwin, last.value(0)});
    }
    run(QStringLiteral("DROP TABLE Tbl_Simples"));
    run(QStringLiteral("ALTER TABLE %1 RENAME TO Tbl_Simples").arg(kTwin));
    QSqlQuery sequence = run(QStringLiteral("SELECT pg_get_serial_sequence('tbl_simples', 'cod')"));
    if (sequence.next())
        run(QStringLiteral("ALTER SEQUENCE %1 RENAME TO tbl_simples_cod_seq")
                .arg(sequence.value(0).toString()));
    for (const QString &index : std::as_const(indexes)) {
        if (index.endsWith(kTwinIndex))
            run(QStringLiteral("ALTER INDEX %1 RENAME TO %2").arg(index, index.chopped(2)));
    }
    for (const QString &trigger : std::as_const(triggers))
        run(trigger);
}

void PartitionConversion::partitionEmptyTable(QDate today)
{
    QList<QDate> months;
    for (int ahead = 0; ahead <= MonthPartitions::kMonthsAhead; ++ahead)
        months << firstOf(today).addMonths(ahead);
    createTwin(months);
    putTwinInPlace();
}

PartitionConversion::Progress PartitionConversion::progress()
{
    Progress progress;
    QSqlQuery exists =
        execOn(m_db, QStringLiteral("SELECT to_regclass('particionamento')"), {}, kFailure);
    if (!exists.next() || exists.value(0).isNull())
        return progress;
    QSqlQuery state = execOn(m_db, QStringLiteral("SELECT Ultimo_Cod, Limite FROM Particionamento"),
                             {}, kFailure);
    if (state.next()) {
        progress.inProgress = true;
        progress.copiedUpTo = state.value(0).toLongLong();
        progress.limit = state.value(1).toLongLong();
    }
    return progress;
}

void PartitionConversion::abandon()
{
    if (!progress().inProgress && !twinExists())
        return;
    for (const QString &statement :
         {QStringLiteral("DROP TRIGGER IF EXISTS tbl_simples_espelho ON Tbl_Simples"),
          QStringLiteral("DROP FUNCTION IF EXISTS Espelha_Chamadas()"),
          QStringLiteral("DROP TABLE IF EXISTS Particionamento"),
          QStringLiteral("DROP TABLE IF EXISTS %1").arg(kTwin)})
        execOn(m_db, statement, {}, kFailure);
}

void PartitionConversion::prepare(QDate today)
{
    if (progress().inProgress)
        return;
    // A twin left by a run killed before the trigger took over has only what it was made with.
    if (twinExists())
        execOn(m_db, QStringLiteral("DROP TABLE %1").arg(kTwin), {}, kFailure);
    QList<QDate> months = monthsWithCalls();
    for (int ahead = 0; ahead <= MonthPartitions::kMonthsAhead; ++ahead) {
        if (!months.contains(firstOf(today).addMonths(ahead)))
            months << firstOf(today).addMonths(ahead);
    }
    std::sort(months.begin(), months.end());
    // The twin and its months without holding the table: capture stores on meanwhile.
    inLockingTransaction(m_db, kFailure, kAttempts, [&] { createTwin(months); });
    // The trigger, and the last Cod it does not repeat, in one moment that no write is in.
    inLockingTransaction(m_db, kFailure, kAttempts, [&] {
        const auto run = [this](const QString &sql, const QVariantList &values = {}) {
            return execOn(m_db, sql, values, kFailure);
        };
        run(QString(MonthPartitions::kLockWait));
        run(QStringLiteral("LOCK TABLE Tbl_Simples IN SHARE ROW EXCLUSIVE MODE"));
        // A change of a call not yet copied finds nothing to change in the twin: the batch that
        // copies it reads it as it is then, its rows locked against a change meanwhile.
        run(QStringLiteral(
                "CREATE OR REPLACE FUNCTION Espelha_Chamadas() RETURNS trigger AS $$ BEGIN "
                "IF TG_OP IN ('DELETE', 'UPDATE') THEN DELETE FROM %1 WHERE Cod = OLD.Cod; "
                "IF TG_OP = 'DELETE' OR NOT FOUND THEN RETURN NULL; END IF; END IF; "
                "INSERT INTO %1 OVERRIDING SYSTEM VALUE SELECT (NEW).*; RETURN NULL; END $$ "
                "LANGUAGE plpgsql")
                .arg(kTwin));
        run(QStringLiteral("CREATE TRIGGER tbl_simples_espelho AFTER INSERT OR UPDATE OR DELETE "
                           "ON Tbl_Simples FOR EACH ROW EXECUTE FUNCTION Espelha_Chamadas()"));
        run(QStringLiteral("CREATE TABLE Particionamento (Limite BIGINT NOT NULL, Ultimo_Cod "
                           "BIGINT NOT NULL)"));
        run(QStringLiteral("INSERT INTO Particionamento (Limite, Ultimo_Cod) SELECT "
                           "COALESCE(MAX(Cod), 0), 0 FROM Tbl_Simples"));
    });
}

bool PartitionConversion::copyBatch()
{
    bool more = false;
    QElapsedTimer held;
    held.start();
    inLockingTransaction(m_db, kFailure, kAttempts, [&] {
        QSqlQuery state = execOn(
            m_db, QStringLiteral("SELECT Ultimo_Cod, Limite FROM Particionamento FOR UPDATE"), {},
            kFailure);
        if (!state.next())
            return;
        const qint64 from = state.value(0).toLongLong();
        const qint64 limit = state.value(1).toLongLong();
        if (from >= limit)
            return;
        const qint64 to = std::min(limit, from + m_batch);
        execOn(m_db,
               QStringLiteral("INSERT INTO %1 OVERRIDING SYSTEM VALUE SELECT * FROM Tbl_Simples "
                              "WHERE Cod > ? AND Cod <= ? ORDER BY Cod FOR UPDATE")
                   .arg(kTwin),
               {from, to}, kFailure);
        execOn(m_db, QStringLiteral("UPDATE Particionamento SET Ultimo_Cod = ?"), {to}, kFailure);
        more = to < limit;
    });
    const qint64 heldMs = held.elapsed();
    if (heldMs < 10)
        m_batch = std::min(m_batch * 2, kMaxBatch);
    else if (heldMs > 30)
        m_batch = std::max(m_batch / 2, 10);
    // Capture's writes meet the batch's in the same indexes: it gets the disk between two.
    QThread::msleep(std::max<qint64>(heldMs / 2, 1));
    return more;
}

void PartitionConversion::verify()
{
    const auto run = [this](const QString &sql) { return execOn(m_db, sql, {}, kFailure); };
    run(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    const auto summed = [&](const QString &table) {
        QSqlQuery query = run(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(hashtext(t::text)), "
                                             "0) FROM %1 t")
                                  .arg(table));
        query.next();
        return std::pair{query.value(0).toLongLong(), query.value(1).toString()};
    };
    std::pair<qint64, QString> table;
    std::pair<qint64, QString> twin;
    try {
        table = summed(QStringLiteral("Tbl_Simples"));
        twin = summed(kTwin);
    } catch (...) {
        run(QStringLiteral("ROLLBACK"));
        throw;
    }
    run(QStringLiteral("COMMIT"));
    if (table != twin) {
        throw Failure(QStringLiteral("%1: a cópia tem %2 chamadas e a tabela %3, ou elas "
                                     "diferem; a tabela ficou como estava")
                          .arg(kFailure)
                          .arg(twin.first)
                          .arg(table.first));
    }
}

void PartitionConversion::swap()
{
    inLockingTransaction(m_db, kFailure, kAttempts, [&] {
        execOn(m_db, QString(MonthPartitions::kLockWait), {}, kFailure);
        execOn(m_db, QStringLiteral("LOCK TABLE Tbl_Simples IN ACCESS EXCLUSIVE MODE"), {},
               kFailure);
        putTwinInPlace();
        execOn(m_db, QStringLiteral("DROP TABLE Particionamento"), {}, kFailure);
        execOn(m_db, QStringLiteral("DROP FUNCTION Espelha_Chamadas()"), {}, kFailure);
    });
}

void PartitionConversion::run(QDate today, const std::function<void(const QString &)> &report)
{
    // A run killed a moment ago may leave its server process at work on its last statement for
    // a while: this one waits for it, as for another station's, but not forever.
    try {
        execOn(m_db, QStringLiteral("SET lock_timeout = '60s'"), {}, kFailure);
        execOn(m_db, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kConversionLock), {},
               kFailure);
        execOn(m_db, QStringLiteral("SET lock_timeout = 0"), {}, kFailure);
    } catch (const LockNotHad &) {
        throw Failure(
            QStringLiteral("%1: outra estação está particionando a tabela agora").arg(kFailure));
    }
    const auto unlock = qScopeGuard([this] {
        QSqlQuery(m_db).exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kConversionLock));
    });
    if (MonthPartitions(m_db).isPartitioned() && !progress().inProgress) {
        report(QStringLiteral("A tabela de chamadas já está particionada por mês."));
        return;
    }
    const bool resumed = progress().inProgress;
    prepare(today);
    Progress state = progress();
    report(resumed ? QStringLiteral("Continuando a conversão: chamadas copiadas até o código "
                                    "%1 de %2.")
                         .arg(state.copiedUpTo)
                         .arg(state.limit)
                   : QStringLiteral("Copiando as chamadas até o código %1 para a tabela "
                                    "particionada; a captura continua.")
                         .arg(state.limit));
    QElapsedTimer told;
    told.start();
    while (copyBatch()) {
        if (told.elapsed() > 10'000) {
            state = progress();
            report(QStringLiteral("Copiadas até o código %1 de %2.")
                       .arg(state.copiedUpTo)
                       .arg(state.limit));
            told.restart();
        }
    }
    report(QStringLiteral("Conferindo a cópia com a tabela."));
    verify();
    swap();
    report(QStringLiteral("A tabela de chamadas está particionada por mês."));
}
