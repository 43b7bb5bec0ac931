#include "store/legsummary.h"

#include "store/callstore.h"
#include "store/sqldialect.h"
#include "store/storesql.h"

#include <QSqlQuery>

// Version 28: the later legs added up (Resumo_Pernas, see legsummary.h).

namespace {

// PostgreSQL's advisory lock under which a transaction adds up legs until it commits: what it
// adds depends on the other legs of their calls, which another transaction may be storing.
constexpr int kLegSumsLock = 0x50536f6d; // "PSom"

// In each expression c is the later leg, h its call's first leg (NULL when none is stored).
const std::pair<const char *, const char *> kKey[] = {
    {"Data_Final", "c.Data_Final"},
    {"Ramal", "COALESCE(c.Ramal, '')"},
    {"Cod_Usuario", "COALESCE(c.Cod_Usuario, '')"},
    {"Classe", "COALESCE(c.Classe, '')"},
    {"Estacao", "COALESCE(c.Estacao, '')"},
    {"Direcao", "COALESCE(c.Direcao, 'S')"},
    // 0: no first leg of a day stored, 1: one, 2: one that went unanswered.
    {"Primeira", "CASE WHEN h.Data_Final IS NULL THEN 0 WHEN h.Atendida = 0 THEN 2 ELSE 1 END"},
    {"Primeira_Data", "COALESCE(h.Data_Final, c.Data_Final)"},
    {"Primeira_Ramal", "COALESCE(h.Ramal, '')"},
    {"Primeira_Usuario", "COALESCE(h.Cod_Usuario, '')"},
    {"Primeira_Classe", "COALESCE(h.Classe, '')"},
    {"Primeira_Direcao", "COALESCE(h.Direcao, 'S')"}};

const QString kAnswered =
    QStringLiteral("COALESCE(%1.Atendida, CASE WHEN %1.Segundos > 0 THEN 1 ELSE 0 END) <> 0");

// What may tell two legs of a call apart to a filter (the station is the call's own).
const std::pair<const char *, const char *> kAnsweredElsewhere[] = {
    {"Dia", "%1.Data_Final"},
    {"Ramal", "COALESCE(%1.Ramal, '')"},
    {"Usuario", "COALESCE(%1.Cod_Usuario, '')"},
    {"Classe", "COALESCE(%1.Classe, '')"},
    {"Direcao", "COALESCE(%1.Direcao, 'S')"}};

// The answered legs of c's call before c, with a day; %1 is where the legs are read from.
QString answeredBefore(const QString &legs)
{
    return QStringLiteral("SELECT 1 FROM %1 e WHERE e.Chave_Chamada = c.Chave_Chamada AND "
                          "e.Estacao = c.Estacao AND e.Perna > 1 AND e.Perna < c.Perna AND "
                          "e.Data_Final IS NOT NULL AND ")
               .arg(legs) +
           kAnswered.arg(QStringLiteral("e"));
}

// What a later leg adds. Atendeu: the call's first leg went unanswered and this is the first of
// its later legs that was answered, which makes it an answered call. Outras_*: it was answered
// after another later leg of another day, extension, user code, class or direction was: a filter
// that picks it and not that one finds the call answered too, which the summary cannot tell.
QList<std::pair<QString, QString>> measures(const QString &legs)
{
    const QString firstUnanswered = QStringLiteral("h.Data_Final IS NOT NULL AND h.Atendida = 0 "
                                                   "AND ") +
                                    kAnswered.arg(QStringLiteral("c"));
    QList<std::pair<QString, QString>> measured = {
        {QStringLiteral("Pernas"), QStringLiteral("1")},
        {QStringLiteral("Nao_Atendidas"),
         QStringLiteral("CASE WHEN c.Atendida = 0 THEN 1 ELSE 0 END")},
        {QStringLiteral("Segundos"), QStringLiteral("COALESCE(c.Segundos, 0)")},
        {QStringLiteral("Custo"), QStringLiteral("COALESCE(c.Custo, 0)")},
        {QStringLiteral("Atendeu"), QStringLiteral("CASE WHEN %1 AND NOT EXISTS (%2) THEN 1 ELSE 0 "
                                                   "END")
                                        .arg(firstUnanswered, answeredBefore(legs))}};
    for (const auto &[name, value] : kAnsweredElsewhere) {
        measured.append(
            {QStringLiteral("Outras_") + QLatin1String(name),
             QStringLiteral("CASE WHEN %1 AND EXISTS (%2 AND NOT (%3 = %4)) THEN 1 ELSE 0 END")
                 .arg(firstUnanswered, answeredBefore(legs),
                      QString::fromLatin1(value).arg(QStringLiteral("e")),
                      QString::fromLatin1(value).arg(QStringLiteral("c")))});
    }
    return measured;
}

QString keyColumns()
{
    QStringList names;
    for (const auto &[column, value] : kKey)
        names << QLatin1String(column);
    return names.join(QStringLiteral(", "));
}

QString measureColumns()
{
    QStringList names;
    for (const auto &[column, value] : measures({}))
        names << column;
    return names.join(QStringLiteral(", "));
}

// The later legs of the calls that `from` (naming the later legs c, read from `legs`) and
// `calls` choose, added up with `sign` ("" or "-"): "SELECT key..., measures... GROUP BY key".
QString legSums(const QString &sign, const QString &from, const QString &calls, const QString &legs)
{
    QStringList key;
    QStringList named;
    for (const auto &[column, value] : kKey) {
        key << QLatin1String(value);
        named << QStringLiteral("%1 AS %2").arg(QLatin1String(value), QLatin1String(column));
    }
    for (const auto &[column, value] : measures(legs))
        named << QStringLiteral("%1SUM(%2) AS %3").arg(sign, value, column);
    return QStringLiteral("SELECT %1 FROM %2 LEFT JOIN %3 h ON h.Chave_Chamada = "
                          "c.Chave_Chamada AND h.Estacao = c.Estacao AND h.Perna = 1 WHERE "
                          "c.Perna > 1 AND c.Data_Final IS NOT NULL AND %4 GROUP BY %5")
        .arg(named.join(QStringLiteral(", ")), from, legs, calls, key.join(QStringLiteral(", ")));
}

// The calls' later legs taken off as `before` (with `legsBefore`) had them and added as `after`
// (with `legsAfter`) has them, in one pass that leaves alone the rows they add nothing to: the
// legs of a call that stayed as they were.
QString moveLegSums(const QString &with, const QString &before, const QString &legsBefore,
                    const QString &after, const QString &legsAfter)
{
    QStringList sums;
    QStringList changed;
    QStringList added;
    for (const auto &[column, value] : measures({})) {
        sums << QStringLiteral("SUM(s.%1)").arg(column);
        changed << QStringLiteral("SUM(s.%1) <> 0").arg(column);
        added << QStringLiteral("%1 = Resumo_Pernas.%1 + excluded.%1").arg(column);
    }
    QStringList key;
    for (const auto &[column, value] : kKey)
        key << QStringLiteral("s.") + QLatin1String(column);
    const QString all = QStringLiteral("TRUE");
    return QStringLiteral("%1INSERT INTO Resumo_Pernas (%2, %3) SELECT %4, %5 FROM (")
               .arg(with, keyColumns(), measureColumns(), key.join(QStringLiteral(", ")),
                    sums.join(QStringLiteral(", "))) +
           legSums(QStringLiteral("-"), before, all, legsBefore) + QStringLiteral(" UNION ALL ") +
           legSums({}, after, all, legsAfter) +
           QStringLiteral(") s GROUP BY %1 HAVING %2 ON CONFLICT (%3) DO UPDATE SET %4")
               .arg(key.join(QStringLiteral(", ")), changed.join(QStringLiteral(" OR ")),
                    keyColumns(), added.join(QStringLiteral(", ")));
}

// legSums() added to the summary, after `with` (a WITH clause, or nothing).
QString addLegSums(const QString &with, const QString &sign, const QString &from,
                   const QString &calls, const QString &legs)
{
    QStringList added;
    for (const auto &[column, value] : measures({}))
        added << QStringLiteral("%1 = Resumo_Pernas.%1 + excluded.%1").arg(column);
    return QStringLiteral("%1INSERT INTO Resumo_Pernas (%2, %3) ")
               .arg(with, keyColumns(), measureColumns()) +
           legSums(sign, from, calls, legs) +
           QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2")
               .arg(keyColumns(), added.join(QStringLiteral(", ")));
}

// The columns whose change moves a leg in the summary, or another leg of its call.
const char *const kLegColumns[] = {"Data_Final", "Ramal",   "Cod_Usuario",  "Classe",
                                   "Estacao",    "Direcao", "Atendida",     "Segundos",
                                   "Custo",      "Perna",   "Chave_Chamada"};

QString changed(const QString &distinct)
{
    QStringList changes;
    for (const char *column : kLegColumns)
        changes << QStringLiteral("o.%1 %2 n.%1").arg(QLatin1String(column), distinct);
    return u'(' + changes.join(QStringLiteral(" OR ")) + u')';
}

// The calls of keyed legs in `rows` (a table named r).
const QString kCallsOf = QStringLiteral("SELECT DISTINCT r.Chave_Chamada, r.Estacao FROM %1 WHERE "
                                        "r.Chave_Chamada IS NOT NULL");
const QString kFromCalls = QStringLiteral("k JOIN %1 c ON c.Chave_Chamada = k.Chave_Chamada AND "
                                          "c.Estacao = k.Estacao");

QStringList sqliteTriggers()
{
    const QString ofOld = QStringLiteral("c.Chave_Chamada = OLD.Chave_Chamada AND c.Estacao = "
                                         "OLD.Estacao");
    const QString ofNew = QStringLiteral("c.Chave_Chamada = NEW.Chave_Chamada AND c.Estacao = "
                                         "NEW.Estacao AND (NEW.Chave_Chamada IS NOT "
                                         "OLD.Chave_Chamada OR NEW.Estacao IS NOT OLD.Estacao)");
    const QString legs = QStringLiteral("Tbl_Simples");
    const QString from = QStringLiteral("Tbl_Simples c");
    QStringList columns;
    for (const char *column : kLegColumns)
        columns << QLatin1String(column);
    const QString when =
        QStringLiteral("(OLD.Chave_Chamada IS NOT NULL OR NEW.Chave_Chamada IS NOT "
                       "NULL) AND ") +
        changed(QStringLiteral("IS NOT"))
            .replace(QStringLiteral("o."), QStringLiteral("OLD."))
            .replace(QStringLiteral("n."), QStringLiteral("NEW."));
    const QString update = QStringLiteral("UPDATE OF %1 ON Tbl_Simples WHEN %2")
                               .arg(columns.join(QStringLiteral(", ")), when);
    return {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Pernas_Antes_Exclusao BEFORE "
                       "DELETE ON Tbl_Simples WHEN OLD.Chave_Chamada IS NOT NULL BEGIN %1; END")
            .arg(addLegSums({}, QStringLiteral("-"), from, ofOld, legs)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Pernas_Exclusao AFTER DELETE ON "
                       "Tbl_Simples WHEN OLD.Chave_Chamada IS NOT NULL BEGIN %1; END")
            .arg(addLegSums({}, {}, from, ofOld, legs)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Pernas_Antes_Alteracao BEFORE %1 "
                       "BEGIN %2; %3; END")
            .arg(update, addLegSums({}, QStringLiteral("-"), from, ofOld, legs),
                 addLegSums({}, QStringLiteral("-"), from, ofNew, legs)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Pernas_Alteracao AFTER %1 BEGIN "
                       "%2; %3; END")
            .arg(update, addLegSums({}, {}, from, ofNew, legs),
                 addLegSums({}, {}, from, ofOld, legs))};
}

// PostgreSQL runs a statement's AFTER row triggers once every row is changed, and its BEFORE ones
// as each is: a call of two legs updated at once would be taken off once too often. A trigger
// of the statement sees its rows as they were and as they are.
QStringList postgresTriggers()
{
    const QString legs = QStringLiteral("Tbl_Simples");
    const QString calls =
        QStringLiteral("WITH k AS (SELECT DISTINCT r.Chave_Chamada, r.Estacao FROM (SELECT "
                       "o.Chave_Chamada, o.Estacao FROM velhas o JOIN novas n ON n.Cod = o.Cod "
                       "WHERE %1 UNION ALL SELECT n.Chave_Chamada, n.Estacao FROM velhas o JOIN "
                       "novas n ON n.Cod = o.Cod WHERE %1) r WHERE r.Chave_Chamada IS NOT NULL) ")
            .arg(changed(QStringLiteral("IS DISTINCT FROM")));
    const QString updatedBefore = QStringLiteral(
        "(SELECT * FROM Tbl_Simples WHERE Cod NOT IN (SELECT Cod FROM novas) UNION ALL SELECT * "
        "FROM velhas)");
    const QString deleted = QStringLiteral("WITH k AS (") +
                            kCallsOf.arg(QStringLiteral("velhas r")) + QStringLiteral(") ");
    const QString deletedBefore =
        QStringLiteral("(SELECT * FROM Tbl_Simples UNION ALL SELECT * FROM velhas)");
    return {
        QStringLiteral("CREATE OR REPLACE FUNCTION Resume_Pernas_Alteradas() RETURNS trigger AS "
                       "$$ BEGIN IF NOT EXISTS (SELECT 1 FROM velhas WHERE Chave_Chamada IS NOT "
                       "NULL) AND NOT EXISTS (SELECT 1 FROM novas WHERE Chave_Chamada IS NOT "
                       "NULL) THEN RETURN NULL; END IF; PERFORM pg_advisory_xact_lock(%2); %1; "
                       "RETURN NULL; END $$ LANGUAGE plpgsql")
            .arg(moveLegSums(calls, kFromCalls.arg(updatedBefore), updatedBefore,
                             kFromCalls.arg(legs), legs))
            .arg(kLegSumsLock),
        QStringLiteral("CREATE OR REPLACE FUNCTION Resume_Pernas_Excluidas() RETURNS trigger AS "
                       "$$ BEGIN IF NOT EXISTS (SELECT 1 FROM velhas WHERE Chave_Chamada IS NOT "
                       "NULL) THEN RETURN NULL; END IF; PERFORM pg_advisory_xact_lock(%2); %1; "
                       "RETURN NULL; END $$ LANGUAGE plpgsql")
            .arg(moveLegSums(deleted, kFromCalls.arg(deletedBefore), deletedBefore,
                             kFromCalls.arg(legs), legs))
            .arg(kLegSumsLock),
        QStringLiteral("CREATE OR REPLACE TRIGGER Tbl_Simples_Pernas_Alteracao AFTER UPDATE ON "
                       "Tbl_Simples REFERENCING OLD TABLE AS velhas NEW TABLE AS novas FOR EACH "
                       "STATEMENT EXECUTE FUNCTION Resume_Pernas_Alteradas()"),
        QStringLiteral("CREATE OR REPLACE TRIGGER Tbl_Simples_Pernas_Exclusao AFTER DELETE ON "
                       "Tbl_Simples REFERENCING OLD TABLE AS velhas FOR EACH STATEMENT EXECUTE "
                       "FUNCTION Resume_Pernas_Excluidas()")};
}

} // namespace

QStringList SqlDialect::version28Statements() const
{
    QStringList key;
    for (const auto &[column, value] : kKey) {
        const QString name = QLatin1String(column);
        key << name + (name == u"Primeira" ? QStringLiteral(" SMALLINT NOT NULL")
                       : name.endsWith(u"Data") || name == u"Data_Final"
                           ? QStringLiteral(" DATE NOT NULL")
                       : name.endsWith(u"Direcao") ? QStringLiteral(" VARCHAR(1) NOT NULL")
                       : name.endsWith(u"Classe")  ? QStringLiteral(" VARCHAR(10) NOT NULL")
                                                   : QStringLiteral(" VARCHAR(64) NOT NULL"));
    }
    QStringList measured;
    for (const auto &[column, value] : measures({}))
        measured << column + QStringLiteral(" BIGINT NOT NULL");
    QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Resumo_Pernas (%1, %2, PRIMARY KEY (%3))")
            .arg(key.join(QStringLiteral(", ")), measured.join(QStringLiteral(", ")),
                 keyColumns())};
    statements << (m_postgres ? postgresTriggers() : sqliteTriggers());
    return statements << QStringLiteral("DELETE FROM Resumo_Pernas")
                      << addLegSums({}, {}, QStringLiteral("Tbl_Simples c"),
                                    QStringLiteral("c.Chave_Chamada IS NOT NULL"),
                                    QStringLiteral("Tbl_Simples"));
}

void addInsertedLegs(CallStore &store, const QList<std::pair<qint64, qint64>> &runs)
{
    if (runs.isEmpty())
        return;
    QVariantList values;
    QStringList pairs;
    for (const auto &[first, last] : runs) {
        values << first << last;
        pairs << QStringLiteral("(CAST(? AS BIGINT), CAST(? AS BIGINT))");
    }
    // The calls the new legs belong to, taken off as they were without them and added with them.
    const QString with =
        QStringLiteral("WITH n (lo, hi) AS (VALUES %1), k AS (").arg(pairs.join(u',')) +
        kCallsOf.arg(QStringLiteral("n JOIN Tbl_Simples r ON r.Cod BETWEEN n.lo AND n.hi")) +
        QStringLiteral(") ");
    const QString before = QStringLiteral("(SELECT * FROM Tbl_Simples x WHERE NOT EXISTS (SELECT "
                                          "1 FROM n WHERE x.Cod BETWEEN n.lo AND n.hi))");
    const QString legs = QStringLiteral("Tbl_Simples");
    const QString what = QStringLiteral("Não foi possível somar as pernas gravadas");
    // The lock comes before the statement that reads the legs, so that it sees those of the
    // transaction that held it.
    if (store.isPostgres()) {
        runKept(store,
                QStringLiteral("WITH n (lo, hi) AS (VALUES %1) SELECT pg_advisory_xact_lock(%2) "
                               "WHERE EXISTS (SELECT 1 FROM n JOIN Tbl_Simples r ON r.Cod BETWEEN "
                               "n.lo AND n.hi WHERE r.Chave_Chamada IS NOT NULL)")
                    .arg(pairs.join(u','))
                    .arg(kLegSumsLock),
                values, what);
    }
    runKept(store, moveLegSums(with, kFromCalls.arg(before), before, kFromCalls.arg(legs), legs),
            values, what);
}

QStringList postgresLegAdditions(const QString &insertedCods)
{
    const QString inserted =
        QStringLiteral("(SELECT * FROM Tbl_Simples WHERE Cod IN (%1)) r").arg(insertedCods);
    const QString with =
        QStringLiteral("WITH k AS (") + kCallsOf.arg(inserted) + QStringLiteral(") ");
    const QString before =
        QStringLiteral("(SELECT * FROM Tbl_Simples x WHERE x.Cod NOT IN (%1))").arg(insertedCods);
    const QString legs = QStringLiteral("Tbl_Simples");
    return {QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kLegSumsLock),
            moveLegSums(with, kFromCalls.arg(before), before, kFromCalls.arg(legs), legs)};
}

qint64 legSummaryDifferences(CallStore &store)
{
    const QString counted =
        legSums({}, QStringLiteral("Tbl_Simples c"), QStringLiteral("c.Chave_Chamada IS NOT NULL"),
                QStringLiteral("Tbl_Simples"));
    QStringList nonZero;
    for (const auto &[column, value] : measures({}))
        nonZero << column + QStringLiteral(" <> 0");
    const QString kept =
        QStringLiteral("SELECT %1, %2 FROM Resumo_Pernas WHERE %3")
            .arg(keyColumns(), measureColumns(), nonZero.join(QStringLiteral(" OR ")));
    const QString what = QStringLiteral("Não foi possível conferir o resumo das pernas");
    qint64 differences = 0;
    for (const auto &[one, other] : {std::pair{kept, counted}, std::pair{counted, kept}}) {
        QSqlQuery query =
            runSql(store, QStringLiteral("SELECT COUNT(*) FROM (%1 EXCEPT %2) d").arg(one, other),
                   {}, what);
        if (query.next())
            differences += query.value(0).toLongLong();
    }
    return differences;
}
