#include "store/sqldialect.h"

#include "call/callcolumns.h"

namespace {

// The calls table's columns from `first` to `last` with their types, as CREATE TABLE lists them.
QString columnDefinitions(CallColumn first, CallColumn last)
{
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
    return m_postgres ? QStringLiteral("TIMESTAMP(3)") : QStringLiteral("TEXT");
}

QStringList SqlDialect::createSchemaStatements() const
{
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
    return statements + countTriggerStatements() + version3Statements() + version4Statements() +
           version5Statements() + version6Statements() + version7Statements() +
           version8Statements() + version9Statements() + version10Statements() +
           version11Statements() + version12Statements() + version13Statements() +
           version14Statements();
}

// Version 6: each call's duration in seconds, for totals the store adds up itself; the totals
// of each day, kept by triggers, so that a period's totals read a row a day; and the indexes the
// calls query needs: the list in time order; a period's, an extension's and a user's calls
// added up, ranked and filtered by department from an index alone; and the station filter.
QStringList SqlDialect::version6Statements() const
{
    QStringList statements = {
        QStringLiteral("ALTER TABLE Tbl_Simples ADD COLUMN Segundos INTEGER"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Data_Hora "
                       "ON Tbl_Simples (Data_Final, Hora_Final, Cod)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Data_Totais ON Tbl_Simples "
                       "(Data_Final, Ramal, Cod_Usuario, Segundos, Custo, Numero_Disc)"),
        // An extension's or a user's calls in a period, added up from the index alone.
        QStringLiteral("DROP INDEX IF EXISTS Tbl_Simples_Usuario_Data"),
        QStringLiteral("CREATE INDEX Tbl_Simples_Usuario_Data "
                       "ON Tbl_Simples (Cod_Usuario, Data_Final, Ramal, Segundos, Custo)"),
        QStringLiteral("DROP INDEX IF EXISTS Tbl_Simples_Ramal_Data"),
        QStringLiteral("CREATE INDEX Tbl_Simples_Ramal_Data "
                       "ON Tbl_Simples (Ramal, Data_Final, Cod_Usuario, Segundos, Custo)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Estacao_Data "
                       "ON Tbl_Simples (Estacao, Data_Final)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Resumo_Diario (Data_Final DATE PRIMARY KEY, "
                       "Chamadas BIGINT NOT NULL, Segundos BIGINT NOT NULL, "
                       "Custo BIGINT NOT NULL)"),
    };
    // What a call adds to its day, or takes away from it.
    const QString add =
        QStringLiteral("INSERT INTO Resumo_Diario (Data_Final, Chamadas, Segundos, Custo) "
                       "VALUES (NEW.Data_Final, 1, COALESCE(NEW.Segundos, 0), "
                       "COALESCE(NEW.Custo, 0)) ON CONFLICT (Data_Final) DO UPDATE SET "
                       "Chamadas = Resumo_Diario.Chamadas + 1, "
                       "Segundos = Resumo_Diario.Segundos + excluded.Segundos, "
                       "Custo = Resumo_Diario.Custo + excluded.Custo");
    const QString remove =
        QStringLiteral("UPDATE Resumo_Diario SET Chamadas = Chamadas - 1, "
                       "Segundos = Segundos - COALESCE(OLD.Segundos, 0), "
                       "Custo = Custo - COALESCE(OLD.Custo, 0) WHERE Data_Final = OLD.Data_Final");
    if (m_postgres) {
        statements << QStringLiteral(
                          "CREATE OR REPLACE FUNCTION Resume_Chamadas() RETURNS trigger AS $$ "
                          "BEGIN IF TG_OP IN ('DELETE', 'UPDATE') AND OLD.Data_Final IS NOT NULL "
                          "THEN %1; END IF; IF TG_OP IN ('INSERT', 'UPDATE') AND NEW.Data_Final "
                          "IS NOT NULL THEN %2; END IF; RETURN NULL; END $$ LANGUAGE plpgsql")
                          .arg(remove, add)
                   << QStringLiteral("CREATE OR REPLACE TRIGGER Tbl_Simples_Resume AFTER INSERT "
                                     "OR DELETE OR UPDATE OF Data_Final, Segundos, Custo ON "
                                     "Tbl_Simples FOR EACH ROW EXECUTE FUNCTION "
                                     "Resume_Chamadas()");
    } else {
        statements
            << QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Resumo_Insercao AFTER "
                              "INSERT ON Tbl_Simples WHEN NEW.Data_Final IS NOT NULL BEGIN %1; "
                              "END")
                   .arg(add)
            << QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Resumo_Exclusao AFTER "
                              "DELETE ON Tbl_Simples WHEN OLD.Data_Final IS NOT NULL BEGIN %1; "
                              "END")
                   .arg(remove)
            << QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Resumo_Alteracao AFTER "
                              "UPDATE OF Data_Final, Segundos, Custo ON Tbl_Simples BEGIN "
                              "%1 AND OLD.Data_Final IS NOT NULL; "
                              "INSERT INTO Resumo_Diario (Data_Final, Chamadas, Segundos, Custo) "
                              "SELECT NEW.Data_Final, 1, COALESCE(NEW.Segundos, 0), "
                              "COALESCE(NEW.Custo, 0) WHERE NEW.Data_Final IS NOT NULL "
                              "ON CONFLICT (Data_Final) DO UPDATE SET "
                              "Chamadas = Resumo_Diario.Chamadas + 1, "
                              "Segundos = Resumo_Diario.Segundos + excluded.Segundos, "
                              "Custo = Resumo_Diario.Custo + excluded.Custo; END")
                   .arg(remove);
    }
    statements << QStringLiteral(
        "INSERT INTO Resumo_Diario (Data_Final, Chamadas, Segundos, Custo) "
        "SELECT Data_Final, COUNT(*), COALESCE(SUM(Segundos), 0), COALESCE(SUM(Custo), 0) "
        "FROM Tbl_Simples WHERE Data_Final IS NOT NULL GROUP BY Data_Final");
    return statements;
}

// Version 7: a call's user code as wide as the users table's codes. SQLite keeps any length.
QStringList SqlDialect::version7Statements() const
{
    if (!m_postgres)
        return {};
    return {QStringLiteral("ALTER TABLE Tbl_Simples ALTER COLUMN Cod_Usuario TYPE %1")
                .arg(callColumn(CallColumn::CodUsuario).sqlType)};
}

// Version 8: which way each call went, whether it was answered and how long it rang; the
// extension as wide as the direct-dial numbers an incoming call may reach; rejected lines found
// by their text. Earlier calls keep
// all three empty: their exchanges did not say.
QStringList SqlDialect::version8Statements() const
{
    QStringList statements;
    for (const CallColumn column : {CallColumn::Direcao, CallColumn::Atendida, CallColumn::Toque}) {
        statements << QStringLiteral("ALTER TABLE Tbl_Simples ADD COLUMN %1 %2")
                          .arg(sqlName(column), callColumn(column).sqlType);
    }
    // A replay asks whether each rejected line is already kept. PostgreSQL's index holds a hash
    // of the line: a line of 4096 characters is past what one of its index rows may hold.
    statements << QStringLiteral("CREATE INDEX IF NOT EXISTS Rejeitados_Linha ON Rejeitados "
                                 "(Estacao, %1)")
                      .arg(rejectedLineKey(QStringLiteral("Linha")));
    if (m_postgres) {
        statements << QStringLiteral("ALTER TABLE Tbl_Simples ALTER COLUMN Ramal TYPE %1")
                          .arg(callColumn(CallColumn::Ramal).sqlType);
    }
    return statements;
}

// Version 9: each purge of old calls, as the law asks it to be shown: when, up to which day, how
// many calls, and the archive they went to with its SHA-256.
QStringList SqlDialect::version9Statements() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS Expurgos (Cod %1, Feito %2 NOT NULL, "
                           "Ate DATE NOT NULL, Chamadas BIGINT NOT NULL, "
                           "Rejeitadas BIGINT NOT NULL, Arquivo TEXT, Sha256 VARCHAR(64))")
                .arg(autoIncrementKey(), timestampType())};
}

// Version 10: how far capture has read each file of a folder of call records, committed with
// the calls read from it: the file's identity (device and inode) and a digest of its last bytes
// read tell a file replaced or rewritten from one that grew.
QStringList SqlDialect::version10Statements() const
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Arquivos_Lidos (Estacao VARCHAR(64) NOT NULL, "
                       "Arquivo TEXT NOT NULL, Identidade VARCHAR(64) NOT NULL, "
                       "Posicao BIGINT NOT NULL, Resumo_Final VARCHAR(64) NOT NULL, "
                       "Lido_Em %1, PRIMARY KEY (Estacao, Arquivo))")
            .arg(timestampType())};
}

// Version 11: the web portal's people, each with a role and the calls it may see, the password
// kept only as its Argon2id hash; and the audit of who saw what, where each row holds the hash of
// the one before, so that a row changed or taken away breaks the chain. The store refuses to
// change or delete an audit row.
QStringList SqlDialect::version11Statements() const
{
    QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Usuarios_Portal (Login VARCHAR(64) PRIMARY KEY, "
                       "Nome VARCHAR(100), Email VARCHAR(200), Papel VARCHAR(20) NOT NULL, "
                       "Setores TEXT, Ramais TEXT, Senhas TEXT, Hash_Senha TEXT NOT NULL, "
                       "Criado %1)")
            .arg(timestampType()),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Auditoria (Cod %1, Momento %2 NOT NULL, "
                       "Login VARCHAR(64), Endereco VARCHAR(64), Acao VARCHAR(40) NOT NULL, "
                       "Detalhes TEXT, Hash_Anterior VARCHAR(64), Hash VARCHAR(64) NOT NULL)")
            .arg(autoIncrementKey(), timestampType()),
    };
    if (m_postgres) {
        statements << QStringLiteral("CREATE OR REPLACE FUNCTION Auditoria_So_Acrescenta() "
                                     "RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'a auditoria "
                                     "só recebe linhas novas'; END $$ LANGUAGE plpgsql")
                   << QStringLiteral("CREATE OR REPLACE TRIGGER Auditoria_Fixa BEFORE UPDATE OR "
                                     "DELETE ON Auditoria FOR EACH ROW EXECUTE FUNCTION "
                                     "Auditoria_So_Acrescenta()");
    } else {
        for (const char *change : {"UPDATE", "DELETE"}) {
            statements << QStringLiteral("CREATE TRIGGER IF NOT EXISTS Auditoria_Fixa_%1 BEFORE %1 "
                                         "ON Auditoria BEGIN SELECT RAISE(ABORT, 'a auditoria só "
                                         "recebe linhas novas'); END")
                              .arg(QLatin1String(change));
        }
    }
    return statements;
}

namespace {

// A table of the calls added up, kept by triggers: the key a call adds to and what it adds.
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
    QString fill() const
    {
        QStringList sums;
        for (const auto &[column, value] : measures)
            sums << QStringLiteral("COALESCE(SUM(%1), 0)").arg(ofRow(value, QStringLiteral("c")));
        const QString grouped = keyOf(QStringLiteral("c")).join(QStringLiteral(", "));
        return QStringLiteral("INSERT INTO %1 (%2) SELECT %3, %4 FROM Tbl_Simples c WHERE "
                              "c.Data_Final IS NOT NULL GROUP BY %3")
            .arg(table, columns(), grouped, sums.join(QStringLiteral(", ")));
    }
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
                    QStringLiteral("CREATE OR REPLACE TRIGGER Tbl_Simples_%1 AFTER INSERT OR "
                                   "DELETE OR UPDATE OF %2 ON Tbl_Simples FOR EACH ROW EXECUTE "
                                   "FUNCTION Resume_%1()")
                        .arg(trigger, changes)};
        }
        return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_%1_Insercao AFTER INSERT "
                               "ON Tbl_Simples BEGIN %2; END")
                    .arg(trigger, add),
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_%1_Exclusao AFTER DELETE "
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
// the part is looked for by reading the calls, as before).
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
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Numeros_Insercao AFTER "
                           "INSERT ON Tbl_Simples BEGIN INSERT INTO Numeros_Discados (rowid, "
                           "Numero_Disc) VALUES (NEW.Cod, NEW.Numero_Disc); END"),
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

std::pair<QString, QString> SqlDialect::numberHolds(const QString &part) const
{
    QString escaped = part;
    escaped.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    const QString pattern = u'%' + escaped + u'%';
    // FTS5 finds by runs of three and takes no ESCAPE: a shorter part, or one with LIKE's own
    // characters, is looked for among the calls.
    if (!m_postgres && part.size() >= 3 && escaped == part) {
        return {QStringLiteral("c.Cod IN (SELECT rowid FROM Numeros_Discados WHERE Numero_Disc "
                               "LIKE ?)"),
                pattern};
    }
    return {QStringLiteral("c.Numero_Disc LIKE ? ESCAPE '\\'"), pattern};
}

// Version 5: when each station last received a record, so that a quiet one shows.
QStringList SqlDialect::version5Statements() const
{
    return {QStringLiteral("ALTER TABLE Posicao_Diario ADD COLUMN Ultimo_Registro %1")
                .arg(timestampType())};
}

// Version 4: each call's class and cost (in ten-thousandths of a real), and the dated tariffs.
// Calls stored before have neither until they are rated.
QStringList SqlDialect::version4Statements() const
{
    return {
        QStringLiteral("ALTER TABLE Tbl_Simples ADD COLUMN Classe VARCHAR(10)"),
        QStringLiteral("ALTER TABLE Tbl_Simples ADD COLUMN Custo BIGINT"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Classe ON Tbl_Simples (Classe)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Tarifas (Classe VARCHAR(10) NOT NULL, "
                       "Preco_Minuto BIGINT NOT NULL, Minimo_Segundos INTEGER NOT NULL, "
                       "Incremento_Segundos INTEGER NOT NULL, Vigencia DATE NOT NULL, "
                       "PRIMARY KEY (Classe, Vigencia))"),
    };
}

// Version 3: the extensions with their names and departments, and what was imported from the
// tables of an older installation.
QStringList SqlDialect::version3Statements() const
{
    QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Ramais ("
                       "Ramal VARCHAR(7) PRIMARY KEY, Nome VARCHAR(20), Setor VARCHAR(20))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Importacoes ("
                       "Origem VARCHAR(200) PRIMARY KEY, Linhas BIGINT NOT NULL, "
                       "Mantem_Cod INTEGER NOT NULL)"),
    };
    if (m_postgres) {
        // The users and extensions windows of every desk hear of a change too.
        for (const char *table : {"Usuarios", "Ramais"}) {
            statements << QStringLiteral("CREATE OR REPLACE TRIGGER %1_Avisa AFTER INSERT OR "
                                         "UPDATE OR DELETE ON %1 FOR EACH STATEMENT EXECUTE "
                                         "FUNCTION Avisa_Chamadas()")
                              .arg(QLatin1String(table));
        }
    }
    return statements;
}

QString SqlDialect::rejectedLineKey(const QString &line) const
{
    return m_postgres ? QStringLiteral("md5(%1)").arg(line) : line;
}

QStringList SqlDialect::migrationStatements(int fromVersion) const
{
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
    return statements;
}

QStringList SqlDialect::countTriggerStatements() const
{
    if (m_postgres) {
        return {
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION Conta_Chamadas() RETURNS trigger AS $$ BEGIN "
                "UPDATE Contagem_Chamadas SET Linhas = Linhas + "
                "CASE WHEN TG_OP = 'INSERT' THEN 1 ELSE -1 END; RETURN NULL; END $$ "
                "LANGUAGE plpgsql"),
            QStringLiteral("CREATE OR REPLACE TRIGGER Tbl_Simples_Conta AFTER INSERT OR DELETE ON "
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
    return {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Conta_Insercao AFTER INSERT ON "
                       "Tbl_Simples BEGIN UPDATE Contagem_Chamadas SET Linhas = Linhas + 1; END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS Tbl_Simples_Conta_Exclusao AFTER DELETE ON "
                       "Tbl_Simples BEGIN UPDATE Contagem_Chamadas SET Linhas = Linhas - 1; END"),
    };
}

QVariant SqlDialect::date(QDate date) const
{
    // An old installation's call may have no date.
    if (!date.isValid())
        return QVariant();
    return m_postgres ? QVariant(date) : QVariant(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QVariant SqlDialect::time(QTime time) const
{
    if (!time.isValid())
        return QVariant();
    if (m_postgres)
        return time;
    return time.toString(time.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

QVariant SqlDialect::timestamp(const QDateTime &when) const
{
    return m_postgres ? QVariant(when)
                      : QVariant(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

QString SqlDialect::hourOf(const QString &column) const
{
    return m_postgres ? QStringLiteral("CAST(EXTRACT(HOUR FROM %1) AS INTEGER)").arg(column)
                      : QStringLiteral("CAST(substr(%1, 1, 2) AS INTEGER)").arg(column);
}

QDate SqlDialect::readDate(const QVariant &value) const
{
    return m_postgres ? value.toDate() : QDate::fromString(value.toString(), Qt::ISODate);
}

QTime SqlDialect::readTime(const QVariant &value) const
{
    if (m_postgres)
        return value.toTime();
    const QString text = value.toString();
    return QTime::fromString(text, text.size() > 8 ? QStringLiteral("HH:mm:ss.zzz")
                                                   : QStringLiteral("HH:mm:ss"));
}

QDateTime SqlDialect::readTimestamp(const QVariant &value) const
{
    return m_postgres
               ? value.toDateTime()
               : QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}
