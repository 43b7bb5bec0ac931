#include "store/sqldialect.h"

// Version 9: each purge of old calls, as the law asks it to be shown: when, up to which day, how
// many calls, and the archive they went to with its SHA-256.
QStringList SqlDialect::version9Statements() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS Expurgos (Cod %1, Feito %2 NOT NULL, "
                           "Ate DATE NOT NULL, Chamadas BIGINT NOT NULL, "
                           "Rejeitadas BIGINT NOT NULL, Arquivo TEXT, Sha256 VARCHAR(64))")
                .arg(autoIncrementKey(), timestampType())};
}

// Version 16: a purge is one job that a killed run finishes. Its row is written before anything
// is archived, "em andamento" until every call its archive holds is gone; it keeps the archive's
// size beside its checksum, and the last call deleted, so that the next run goes on from there.
// The purges recorded before were done whole.
QStringList SqlDialect::version16Statements() const
{
    return {
        QStringLiteral("ALTER TABLE Expurgos ADD COLUMN Estado VARCHAR(20) NOT NULL "
                       "DEFAULT 'concluído'"),
        QStringLiteral("ALTER TABLE Expurgos ADD COLUMN Tamanho BIGINT"),
        QStringLiteral("ALTER TABLE Expurgos ADD COLUMN Ultimo_Cod BIGINT"),
    };
}
