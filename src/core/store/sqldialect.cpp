/*
 * Holds what differs between PostgreSQL and SQLite: column types, triggers, and how dates and
 * times are written and read back. A new store is built by createSchemaStatements() and an older
 * one brought up by migrationStatements(), both drawing on the same numbered steps. PostgreSQL
 * gets native date values, while SQLite gets text in fixed formats, so each write method and its
 * read counterpart must agree on the format.
 */
#include "store/sqldialect.h"

#include "call/callcolumns.h"
#include "store/callindexschema.h"
#include "store/summaryupkeep.h"

namespace {

// The calls table's columns from `first` to `last` with their types, as CREATE TABLE lists them.
QString columnDefinitions(CallColumn first, CallColumn last)
{
    // The columns are walked by enum number, both ends included, so the order of CallColumn
    // decides which columns the table gets and in what order.
    QStringList definitions;
    for (int column = int(first); column <= int(last); ++column) {
        const CallColumnSpec &spec = callColumn(CallColumn(column));
        definitions << sqlName(CallColumn(column)) + u' ' + spec.sqlType.toString();
    }
    return definitions.join(QStringLiteral(", "));
}

} // namespace

QString SqlDialect::autoIncrementKey() const
{
    return m_postgres ? QStringLiteral("INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY")
                      : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
}

QString SqlDialect::timestampType() const
{
    // Both keep milliseconds: TIMESTAMP(3) here, and the three digits that timestamp() writes into
    // the text.
    return m_postgres ? QStringLiteral("TIMESTAMP(3)") : QStringLiteral("TEXT");
}

QStringList SqlDialect::createSchemaStatements() const
{
    // The calls table is created with the columns from Ramal to Estacao. Later ones, such as
    // Secreta in version 15, are added by the numbered steps, which a new store therefore runs
    // too. COUNT(*) yields a row even for an empty table, so Contagem_Chamadas starts with its one
    // row at 0, which the triggers' UPDATE needs.
    QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Tbl_Simples (Cod %1, %2)")
            .arg(autoIncrementKey(), columnDefinitions(CallColumn::Ramal, CallColumn::Estacao)),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Usuario_Data "
                       "ON Tbl_Simples (Cod_Usuario, Data_Final)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Ramal_Data "
                       "ON Tbl_Simples (Ramal, Data_Final)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Data ON Tbl_Simples (Data_Final)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Usuarios ("
                       "Usuario VARCHAR(20), Nome VARCHAR(20), Setor VARCHAR(20))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Usuarios_Usuario ON Usuarios (Usuario)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Rejeitados ("
                       "Cod %1, Recebido %2, Linha TEXT, Motivo TEXT, Estacao VARCHAR(64))")
            .arg(autoIncrementKey(), timestampType()),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Posicao_Diario ("
                       "Estacao VARCHAR(64) PRIMARY KEY, Arquivo VARCHAR(64), "
                       "Deslocamento BIGINT)"),
        // Counting a million rows takes longer than the list may wait: the store keeps the
        // count as rows come and go.
        QStringLiteral("CREATE TABLE IF NOT EXISTS Contagem_Chamadas (Linhas BIGINT NOT NULL)"),
        QStringLiteral("INSERT INTO Contagem_Chamadas (Linhas) SELECT COUNT(*) FROM Tbl_Simples"),
    };
    // Version 2 is absent because the tables above already have Estacao. The steps run in rising
    // order, since a later one may change what an earlier one made. A new step belongs both here
    // and in migrationStatements().
    return statements + countTriggerStatements() + version3Statements() + version4Statements() +
           version5Statements() + version6Statements() + version7Statements() +
           version8Statements() + version9Statements() + version10Statements() +
           version11Statements() + version12Statements() + version13Statements() +
           version14Statements() + version15Statements() + version16Statements() +
           version17Statements(*this, m_postgres) + version18Statements() + version19Statements() +
           version20Statements() + version21Statements() + version22Statements() +
           version23Statements() + version25Statements() + version27Statements() +
           version28Statements();
}

QString SqlDialect::rejectedLineKey(const QString &line) const
{
    // The argument is a piece of SQL, not a value to be quoted: "Linha" becomes md5(Linha) on
    // PostgreSQL and stays Linha on SQLite.
    return m_postgres ? QStringLiteral("md5(%1)").arg(line) : line;
}

QStringList SqlDialect::migrationStatements(int fromVersion) const
{
    // Each test stands alone, so the steps add up: a store at version 26 gets 27 and 28, and one
    // at 28 gets an empty list.
    QStringList statements;
    if (fromVersion < 2) {
        // Version 2: the station that captured each call and each rejected line.
        statements << QStringLiteral("ALTER TABLE Tbl_Simples ADD COLUMN Estacao VARCHAR(64)")
                   << QStringLiteral("ALTER TABLE Rejeitados ADD COLUMN Estacao VARCHAR(64)");
    }
    if (fromVersion < 3)
        statements << version3Statements();
    if (fromVersion < 4)
        statements << version4Statements();
    if (fromVersion < 5)
        statements << version5Statements();
    if (fromVersion < 6)
        statements << version6Statements();
    if (fromVersion < 7)
        statements << version7Statements();
    if (fromVersion < 8)
        statements << version8Statements();
    if (fromVersion < 9)
        statements << version9Statements();
    if (fromVersion < 10)
        statements << version10Statements();
    if (fromVersion < 11)
        statements << version11Statements();
    if (fromVersion < 12)
        statements << version12Statements();
    if (fromVersion < 13)
        statements << version13Statements();
    if (fromVersion < 14)
        statements << version14Statements();
    if (fromVersion < 15)
        statements << version15Statements();
    // The order matters here: version 16 adds columns to Expurgos, the table that version 9
    // creates.
    if (fromVersion < 16)
        statements << version16Statements();
    if (fromVersion < 17)
        statements << version17Statements(*this, m_postgres);
    if (fromVersion < 18)
        statements << version18Statements();
    if (fromVersion < 19)
        statements << version19Statements();
    if (fromVersion < 20)
        statements << version20Statements();
    if (fromVersion < 21)
        statements << version21Statements();
    if (fromVersion < 22)
        statements << version22Statements();
    if (fromVersion < 23)
        statements << version23Statements();
    // There is no step numbered 24, so stores at 23 and at 24 both go on from here. The same holds
    // for 26 below.
    if (fromVersion < 25)
        statements << version25Statements();
    if (fromVersion < 27)
        statements << version27Statements();
    if (fromVersion < 28)
        statements << version28Statements();
    return statements;
}

QStringList SqlDialect::countTriggerStatements() const
{
    // The count trigger fires for each deleted row, the notice once for each statement: deleting
    // 1000 calls lowers the count 1000 times but sends one notice. The function could also add on
    // INSERT, but the trigger is bound to DELETE alone, or inserted calls would be counted twice.
    if (m_postgres) {
        return {
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION Conta_Chamadas() RETURNS trigger AS $$ BEGIN "
                "UPDATE Contagem_Chamadas SET Linhas = Linhas + "
                "CASE WHEN TG_OP = 'INSERT' THEN 1 ELSE -1 END; RETURN NULL; END $$ "
                "LANGUAGE plpgsql"),
            // Inserted calls are counted by addInsertedCalls().
            QStringLiteral("CREATE OR REPLACE TRIGGER Tbl_Simples_Conta AFTER DELETE ON "
                           "Tbl_Simples FOR EACH ROW EXECUTE FUNCTION Conta_Chamadas()"),
            // Every open call list hears of a change made at any station or desk.
            QStringLiteral("CREATE OR REPLACE FUNCTION Avisa_Chamadas() RETURNS trigger AS $$ "
                           "BEGIN PERFORM pg_notify('%1', ''); RETURN NULL; END "
                           "$$ LANGUAGE plpgsql")
                .arg(kChangesChannel),
            QStringLiteral("CREATE OR REPLACE TRIGGER Tbl_Simples_Avisa AFTER INSERT OR DELETE ON "
                           "Tbl_Simples FOR EACH STATEMENT EXECUTE FUNCTION Avisa_Chamadas()"),
        };
    }
    // SQLite needs no separate function and gets no notice trigger. IF NOT EXISTS leaves a trigger
    // of that name as it is, so a changed body would need the old one dropped first.
    return {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Conta_Exclusao AFTER DELETE ON "
                       "Tbl_Simples BEGIN UPDATE Contagem_Chamadas SET Linhas = Linhas - 1; END"),
    };
}

QVariant SqlDialect::date(QDate date) const
{
    // An old installation's call may have no date.
    if (!date.isValid())
        return QVariant();
    // Year, month and day in that order make the text sort as the dates do, so comparisons and
    // ORDER BY work on it.
    return m_postgres ? QVariant(date) : QVariant(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QVariant SqlDialect::time(QTime time) const
{
    // An invalid time is bound as NULL, as an invalid date is above.
    if (!time.isValid())
        return QVariant();
    if (m_postgres)
        return time;
    // Milliseconds are written only when there are some: "10:05:09" or "10:05:09.250". These are
    // the two lengths readTime() reads quickly.
    return time.toString(time.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

QVariant SqlDialect::timestamp(const QDateTime &when) const
{
    // The milliseconds are written even when zero. With a fixed width, comparing texts gives the
    // order in time, which tests such as Proxima_Tentativa <= ? rely on.
    return m_postgres ? QVariant(when)
                      : QVariant(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

QString SqlDialect::hourOf(const QString &column) const
{
    // On SQLite "09:15:00" gives "09" and then 9. The cast makes both databases return an integer,
    // so the hours compare and group as numbers.
    return m_postgres ? QStringLiteral("CAST(EXTRACT(HOUR FROM %1) AS INTEGER)").arg(column)
                      : QStringLiteral("CAST(substr(%1, 1, 2) AS INTEGER)").arg(column);
}

QDate SqlDialect::readDate(const QVariant &value) const
{
    // NULL or text that is no ISO date comes back as an invalid QDate, the counterpart of what
    // date() stores for one.
    return m_postgres ? value.toDate() : QDate::fromString(value.toString(), Qt::ISODate);
}

QTime SqlDialect::readTime(const QVariant &value) const
{
    if (m_postgres)
        return value.toTime();
    const QString text = value.toString();
    // The store writes "HH:mm:ss" or "HH:mm:ss.zzz": read at once, since reading by a format
    // costs more than the query that found the row. Anything else is read by the format.
    const auto digits = [&](qsizetype at, qsizetype count) {
        // For "250" the number grows 2, 25, 250. A character that is no digit gives -1, which
        // QTime::isValid() refuses below. There is no bounds check here, so the caller must have
        // checked the length first.
        int number = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            number = number * 10 + (c - u'0');
        }
        return number;
    };
    // The length is tested first, since the later tests index into the text and would run past the
    // end of a short one.
    if ((text.size() == 8 || (text.size() == 12 && text[8] == u'.')) && text[2] == u':' &&
        text[5] == u':') {
        const int hour = digits(0, 2);
        const int minute = digits(3, 2);
        const int second = digits(6, 2);
        // In the 12 character form the milliseconds start at 9, after the point at 8.
        const int millisecond = text.size() == 12 ? digits(9, 3) : 0;
        // A part that is out of range, such as hour 24, or that came back as -1 falls through to
        // the reading by format.
        if (QTime::isValid(hour, minute, second, millisecond))
            return QTime(hour, minute, second, millisecond);
    }
    // Text longer than 8 characters is expected to have milliseconds. What does not fit its
    // format, empty text included, gives an invalid QTime.
    return QTime::fromString(text, text.size() > 8 ? QStringLiteral("HH:mm:ss.zzz")
                                                   : QStringLiteral("HH:mm:ss"));
}

QDateTime SqlDialect::readTimestamp(const QVariant &value) const
{
    // The format must stay the one timestamp() writes; text without the milliseconds gives an
    // invalid QDateTime. The text carries no time zone and is read as local time, so a moment has
    // to be written in local time to come back the same.
    return m_postgres
               ? value.toDateTime()
               : QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}
