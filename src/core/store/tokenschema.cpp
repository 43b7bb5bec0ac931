#include "store/sqldialect.h"

// Version 22: the API's tokens, each a login's for programs that read the portal's answers. The
// token itself is never kept: its public part finds the row, the SHA-256 of the whole token
// proves it; a token carries its login's scope, so a login removed takes its tokens along.
QStringList SqlDialect::version22Statements() const
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Tokens_Api (Cod %1, Login VARCHAR(64) NOT NULL, "
                       "Nome VARCHAR(100) NOT NULL, Seletor VARCHAR(16) NOT NULL UNIQUE, "
                       "Hash VARCHAR(64) NOT NULL, Criado %2 NOT NULL, Expira DATE, "
                       "Ultimo_Uso %2)")
            .arg(autoIncrementKey(), timestampType()),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS Tokens_Api_Login_Nome "
                       "ON Tokens_Api (Login, Nome)"),
    };
}
