#include "store/sqldialect.h"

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
