// The store's steps from version 3 to 11, kept apart from the dialect's other answers: they only
// ever run on a store that old, and a new store takes them as its first tables.
#include "store/sqldialect.h"

#include "call/callcolumns.h"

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
