#include "store/sqldialect.h"

// Version 27: each capture station's heartbeat, one row a station, written every half minute off
// the capture path: when it last beat, its last record, today's calls, the bytes its journal
// holds beyond the store, its link, its version and host. Silencio_Avisado is when another
// station or the portal mailed that it fell silent; a beat clears it, and the update that sets it
// only while it is empty is what makes that mail go once however many watch. Encerrada is when
// the station stopped on purpose, with its last beat: it is not watched until it beats again.
QStringList SqlDialect::version27Statements() const
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Tbl_Estacoes (Estacao VARCHAR(64) PRIMARY KEY, "
                       "Batida %1 NOT NULL, Ultimo_Registro %1, Chamadas_Hoje BIGINT NOT NULL "
                       "DEFAULT 0, Bytes_Diario BIGINT NOT NULL DEFAULT 0, Ligado INTEGER NOT NULL "
                       "DEFAULT 0, Ligacao_Desde %1, Versao VARCHAR(40), Host VARCHAR(255), "
                       "Silencio_Avisado %1, Encerrada %1)")
            .arg(timestampType()),
    };
}
