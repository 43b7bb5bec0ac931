#include "store/sqldialect.h"

// Version 21: the portal's second factor. Each person's TOTP secret, sealed with the key kept
// outside the store (SealedSecrets), and the last time step a code was taken for, so that no
// code is taken twice; their recovery codes, kept only as hashes, each row gone once used.
QStringList SqlDialect::version21Statements() const
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Totp_Portal (Login VARCHAR(64) PRIMARY KEY, "
                       "Segredo TEXT NOT NULL, Ultimo_Passo BIGINT NOT NULL, Ativado %1)")
            .arg(timestampType()),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Recuperacao_Portal (Login VARCHAR(64) NOT NULL, "
                       "Hash VARCHAR(64) NOT NULL, PRIMARY KEY (Login, Hash))"),
    };
}
