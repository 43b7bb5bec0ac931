#include "store/sqldialect.h"

// Version 25: what goes to the webhook receiver. A row is written with the batch of calls it
// tells of, in the same transaction, and keeps the receiver's last answer; the calls are read
// when it is sent, so a batch costs capture one short row. Tomado_Por names the station that
// took it last, so that a capture killed while sending takes its own back at once at its start.
QStringList SqlDialect::version25Statements() const
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Webhooks (Cod %1, Criado %2 NOT NULL, "
                       "Evento VARCHAR(10) NOT NULL, Chamadas TEXT, Corpo TEXT, "
                       "Estado VARCHAR(10) NOT NULL, Tentativas INTEGER NOT NULL DEFAULT 0, "
                       "Proxima_Tentativa %2, Tomado_Por VARCHAR(64), Resposta TEXT, Enviado %2)")
            .arg(autoIncrementKey(), timestampType()),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Webhooks_Estado ON Webhooks (Estado, "
                       "Proxima_Tentativa)"),
    };
}
