#include "store/sqldialect.h"

#include "store/callstore.h"
#include "store/storesql.h"
#include "store/summaryupkeep.h"

// The store's summaries of the calls (versions 12, 13 and 17), kept by triggers as calls change and
// go and by an aggregate as they come, so that the questions read a row for many calls.

namespace {

// A table of the calls added up: the key a call adds to and what it adds.
// In each expression %1 is the call's row (NEW, OLD or c).
// The expression for a row; an expression that names no row (a constant) as it is.
QString ofRow(const QString &expression, const QString &row)
{
    return expression.contains(QStringLiteral("%1")) ? expression.arg(row) : expression;
}

struct CallSummary
{
    QString table;
    QList<std::pair<QString, QString>> key;      // column, the call's value for it
    QList<std::pair<QString, QString>> measures; // column, what one call adds
    QString trigger;                             // the triggers' names end with this
    QString changes;                             // the calls' columns whose change moves a call

    QStringList keyOf(const QString &row) const
    {
        QStringList values;
        for (const auto &[column, value] : key)
            values << ofRow(value, row);
        return values;
    }
    QString columns() const
    {
        QStringList names;
        for (const auto &[column, value] : key)
            names << column;
        for (const auto &[column, value] : measures)
            names << column;
        return names.join(QStringLiteral(", "));
    }
    QString keyColumns() const { return columns().section(u',', 0, int(key.size()) - 1); }
    QString addedValues(const QString &row) const
    {
        QStringList values = keyOf(row);
        for (const auto &[column, value] : measures)
            values << ofRow(value, row);
        return values.join(QStringLiteral(", "));
    }
    // Fills the table from the calls, for a store that has none.
    QString fill() const { return sumOf(QStringLiteral("c.Data_Final IS NOT NULL")); }
    // Adds the calls that meet `calls`, a condition on the calls' row c, to the table.
    QString add(const QString &calls) const
    {
        QStringList added;
        for (const auto &[column, value] : measures)
            added << QStringLiteral("%1 = %2.%1 + excluded.%1").arg(column, table);
        return sumOf(QStringLiteral("(%1) AND c.Data_Final IS NOT NULL").arg(calls)) +
               QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2")
                   .arg(keyColumns(), added.join(QStringLiteral(", ")));
    }
    QString sumOf(const QString &calls) const
    {
        QStringList sums;
        for (const auto &[column, value] : measures)
            sums << QStringLiteral("COALESCE(SUM(%1), 0)").arg(ofRow(value, QStringLiteral("c")));
        const QString grouped = keyOf(QStringLiteral("c")).join(QStringLiteral(", "));
        return QStringLiteral("INSERT INTO %1 (%2) SELECT %3, %4 FROM Tbl_Simples c WHERE %5 "
                              "GROUP BY %3")
            .arg(table, columns(), grouped, sums.join(QStringLiteral(", ")), calls);
    }
    // Triggers for the calls that change or go; those that come are added by add().
    QStringList triggers(bool postgres) const
    {
        QStringList oldKey;
        const QStringList oldValues = keyOf(QStringLiteral("OLD"));
        for (int i = 0; i < key.size(); ++i)
            oldKey << key[i].first + QStringLiteral(" = ") + oldValues[i];
        QStringList taken;
        QStringList added;
        for (const auto &[column, value] : measures) {
            taken
                << QStringLiteral("%1 = %1 - %2").arg(column, ofRow(value, QStringLiteral("OLD")));
            added << QStringLiteral("%1 = %2.%1 + excluded.%1").arg(column, table);
        }
        const QString remove =
            QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                .arg(table, taken.join(QStringLiteral(", ")), oldKey.join(QStringLiteral(" AND ")));
        // SQLite reads "SELECT ... WHERE ... ON CONFLICT" as an upsert only with the WHERE.
        const QString add = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE NEW.Data_Final IS "
                                           "NOT NULL ON CONFLICT (%4) DO UPDATE SET %5")
                                .arg(table, columns(), addedValues(QStringLiteral("NEW")),
                                     keyColumns(), added.join(QStringLiteral(", ")));
        if (postgres) {
            return {QStringLiteral("CREATE OR REPLACE FUNCTION Resume_%1() RETURNS trigger AS $$ "
                                   "BEGIN IF TG_OP IN ('DELETE', 'UPDATE') AND OLD.Data_Final IS "
                                   "NOT NULL THEN %2; END IF; IF TG_OP IN ('INSERT', 'UPDATE') "
                                   "THEN %3; END IF; RETURN NULL; END $$ LANGUAGE plpgsql")
                        .arg(trigger, remove, add),
                    QStringLiteral("CREATE OR REPLACE TRIGGER Tbl_Simples_%1 AFTER DELETE OR "
                                   "UPDATE OF %2 ON Tbl_Simples FOR EACH ROW EXECUTE FUNCTION "
                                   "Resume_%1()")
                        .arg(trigger, changes)};
        }
        return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_%1_Exclusao AFTER DELETE "
                               "ON Tbl_Simples WHEN OLD.Data_Final IS NOT NULL BEGIN %2; END")
                    .arg(trigger, remove),
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_%1_Alteracao AFTER UPDATE "
                               "OF %2 ON Tbl_Simples BEGIN %3 AND OLD.Data_Final IS NOT NULL; "
                               "%4; END")
                    .arg(trigger, changes, remove, add)};
    }
};

// A call's day and what the questions filter and rank by. Empty for what a call lacks, so that a
// key is never NULL; the direction as the questions count it.
CallSummary callSummary()
{
    return {QStringLiteral("Resumo_Chamadas"),
            {{QStringLiteral("Data_Final"), QStringLiteral("%1.Data_Final")},
             {QStringLiteral("Ramal"), QStringLiteral("COALESCE(%1.Ramal, '')")},
             {QStringLiteral("Cod_Usuario"), QStringLiteral("COALESCE(%1.Cod_Usuario, '')")},
             {QStringLiteral("Classe"), QStringLiteral("COALESCE(%1.Classe, '')")},
             {QStringLiteral("Estacao"), QStringLiteral("COALESCE(%1.Estacao, '')")},
             {QStringLiteral("Direcao"), QStringLiteral("COALESCE(%1.Direcao, 'S')")}},
            {{QStringLiteral("Chamadas"), QStringLiteral("1")},
             {QStringLiteral("Nao_Atendidas"),
              QStringLiteral("CASE WHEN %1.Atendida = 0 THEN 1 ELSE 0 END")},
             {QStringLiteral("Segundos"), QStringLiteral("COALESCE(%1.Segundos, 0)")},
             {QStringLiteral("Custo"), QStringLiteral("COALESCE(%1.Custo, 0)")}},
            QStringLiteral("Detalhe"),
            QStringLiteral("Data_Final, Ramal, Cod_Usuario, Classe, Estacao, Direcao, Atendida, "
                           "Segundos, Custo")};
}

// A call's day, hour and direction: the calls per hour of a period.
CallSummary hourSummary(const SqlDialect &dialect)
{
    return {
        QStringLiteral("Resumo_Horas"),
        {{QStringLiteral("Data_Final"), QStringLiteral("%1.Data_Final")},
         {QStringLiteral("Hora"),
          QStringLiteral("COALESCE(%1, -1)").arg(dialect.hourOf(QStringLiteral("%1.Hora_Final")))},
         {QStringLiteral("Direcao"), QStringLiteral("COALESCE(%1.Direcao, 'S')")}},
        {{QStringLiteral("Chamadas"), QStringLiteral("1")}},
        QStringLiteral("Horas"),
        QStringLiteral("Data_Final, Hora_Final, Direcao")};
}

} // namespace

QStringList summaryAdditions(const SqlDialect &dialect, const QString &calls)
{
    return {callSummary().add(calls), hourSummary(dialect).add(calls)};
}

QStringList SqlDialect::summaryFills() const
{
    return {callSummary().fill(), hourSummary(*this).fill()};
}

// Version 12: the calls added up by day, extension, user code, class, station and direction, and
// by day, hour and direction, kept by triggers as calls come, change and go: the panel and the
// charts read a row for many calls, whatever the filter of extension, user, department, class,
// station or direction.
QStringList SqlDialect::version12Statements() const
{
    QStringList statements = {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS Resumo_Chamadas (Data_Final DATE NOT NULL, "
            "Ramal VARCHAR(64) NOT NULL, Cod_Usuario VARCHAR(64) NOT NULL, "
            "Classe VARCHAR(10) NOT NULL, Estacao VARCHAR(64) NOT NULL, Direcao VARCHAR(1) NOT "
            "NULL, Chamadas BIGINT NOT NULL, Nao_Atendidas BIGINT NOT NULL, Segundos BIGINT NOT "
            "NULL, Custo BIGINT NOT NULL, "
            "PRIMARY KEY (Data_Final, Ramal, Cod_Usuario, Classe, Estacao, Direcao))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Resumo_Horas (Data_Final DATE NOT NULL, "
                       "Hora INTEGER NOT NULL, Direcao VARCHAR(1) NOT NULL, Chamadas BIGINT NOT "
                       "NULL, PRIMARY KEY (Data_Final, Hora, Direcao))")};
    statements << callSummary().triggers(m_postgres) << hourSummary(*this).triggers(m_postgres);
    // The days' totals they replace.
    if (m_postgres) {
        statements << QStringLiteral("DROP TRIGGER IF EXISTS Tbl_Simples_Resume ON Tbl_Simples")
                   << QStringLiteral("DROP FUNCTION IF EXISTS Resume_Chamadas()");
    } else {
        for (const char *trigger : {"Insercao", "Exclusao", "Alteracao"})
            statements << QStringLiteral("DROP TRIGGER IF EXISTS Tbl_Simples_Resumo_%1")
                              .arg(QLatin1String(trigger));
    }
    return statements << QStringLiteral("DROP TABLE IF EXISTS Resumo_Diario") << summaryFills();
}

// Version 13: the dialled numbers indexed by their runs of three characters, so that a part of a
// number is found without reading every call: SQLite's FTS5 trigram table over the calls, kept by
// triggers; PostgreSQL's pg_trgm index, where the store's login may create the extension (else
// the part is looked for by reading the calls, as before). Inserted calls are indexed by
// addInsertedCalls().
QStringList SqlDialect::version13Statements() const
{
    if (m_postgres) {
        return {QStringLiteral(
            "DO $$ BEGIN CREATE EXTENSION IF NOT EXISTS pg_trgm; CREATE INDEX IF NOT EXISTS "
            "Tbl_Simples_Numero_Trechos ON Tbl_Simples USING gin (Numero_Disc gin_trgm_ops); "
            "EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'números sem índice de trechos: %', SQLERRM; "
            "END $$")};
    }
    return {QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS Numeros_Discados USING fts5("
                           "Numero_Disc, content='Tbl_Simples', content_rowid='Cod', "
                           "tokenize='trigram')"),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Numeros_Exclusao AFTER "
                           "DELETE ON Tbl_Simples BEGIN INSERT INTO Numeros_Discados "
                           "(Numeros_Discados, rowid, Numero_Disc) VALUES ('delete', OLD.Cod, "
                           "OLD.Numero_Disc); END"),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Numeros_Alteracao AFTER "
                           "UPDATE OF Numero_Disc ON Tbl_Simples BEGIN INSERT INTO "
                           "Numeros_Discados (Numeros_Discados, rowid, Numero_Disc) VALUES "
                           "('delete', OLD.Cod, OLD.Numero_Disc); INSERT INTO Numeros_Discados "
                           "(rowid, Numero_Disc) VALUES (NEW.Cod, NEW.Numero_Disc); END"),
            QStringLiteral("INSERT INTO Numeros_Discados (Numeros_Discados) VALUES ('rebuild')")};
}

std::pair<QString, QVariantList> SqlDialect::numberHolds(const QString &part,
                                                         int hiddenDigits) const
{
    QString escaped = part;
    escaped.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    const QString pattern = u'%' + escaped + u'%';
    // FTS5 finds by runs of three and takes no ESCAPE: a shorter part, or one with LIKE's own
    // characters, is looked for among the calls.
    std::pair<QString, QVariantList> holds{QStringLiteral("c.Numero_Disc LIKE ? ESCAPE '\\'"),
                                           {pattern}};
    if (!m_postgres && part.size() >= 3 && escaped == part) {
        holds = {QStringLiteral("c.Cod IN (SELECT rowid FROM Numeros_Discados WHERE Numero_Disc "
                                "LIKE ?)"),
                 {pattern}};
    }
    // Digits shown as '*' must not be found one guess at a time: only the shown ones are looked in.
    if (hiddenDigits > 0) {
        holds.first += QStringLiteral(" AND CASE WHEN length(c.Numero_Disc) > %1 THEN "
                                      "substr(c.Numero_Disc, 1, length(c.Numero_Disc) - %1) ELSE "
                                      "'' END LIKE ? ESCAPE '\\'")
                           .arg(hiddenDigits);
        holds.second << pattern;
    }
    return holds;
}

void addInsertedCalls(CallStore &store, QList<qint64> cods)
{
    if (cods.isEmpty())
        return;
    const QString what = QStringLiteral("Não foi possível somar as chamadas gravadas");
    // The Cods as runs of consecutive ones: a transaction's own, since no other can hold a Cod
    // between two of them; capture's are one run. The statements are kept for each number of
    // runs up to a chunk's, which capture's one run meets every time.
    const QList<std::pair<qint64, qint64>> runs = codRuns(cods);
    constexpr qsizetype kRunsAtOnce = 100;
    for (qsizetype from = 0; from < runs.size(); from += kRunsAtOnce) {
        QVariantList values;
        for (const auto &[first, last] : runs.mid(from, kRunsAtOnce))
            values << first << last;
        const QString calls =
            QStringList(values.size() / 2, QStringLiteral("c.Cod BETWEEN ? AND ?"))
                .join(QStringLiteral(" OR "));
        QStringList statements = summaryAdditions(store.dialect(), calls);
        if (!store.isPostgres()) {
            statements << QStringLiteral("INSERT INTO Numeros_Discados (rowid, Numero_Disc) "
                                         "SELECT c.Cod, c.Numero_Disc FROM Tbl_Simples c WHERE %1")
                              .arg(calls);
        }
        for (const QString &statement : std::as_const(statements))
            runKept(store, statement, values, what);
    }
    runKept(store, QStringLiteral("UPDATE Contagem_Chamadas SET Linhas = Linhas + ?"),
            {cods.size()}, what);
}

QStringList version17Statements(const SqlDialect &dialect, bool postgres)
{
    if (postgres) {
        // The functions stay: they take changed and deleted calls as before.
        return {callSummary().triggers(true).constLast(),
                hourSummary(dialect).triggers(true).constLast(),
                QStringLiteral("CREATE OR REPLACE TRIGGER Tbl_Simples_Conta AFTER DELETE ON "
                               "Tbl_Simples FOR EACH ROW EXECUTE FUNCTION Conta_Chamadas()")};
    }
    QStringList statements;
    for (const char *trigger : {"Detalhe", "Horas", "Numeros", "Conta"})
        statements << QStringLiteral("DROP TRIGGER IF EXISTS Tbl_Simples_%1_Insercao")
                          .arg(QLatin1String(trigger));
    return statements;
}
