#include "store/sqldialect.h"

// Version 14: what the program tells people by mail. The departments, each with its manager's
// address and monthly budget (in ten-thousandths of a real, as the calls' cost); the mail queue,
// where a message is stored before it is sent and keeps the server's answer; and the warnings
// already given (a budget's threshold in a month, a fraud rule for an extension), so that one is
// given once however many processes capture.
QStringList SqlDialect::version14Statements() const
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Setores (Setor VARCHAR(20) PRIMARY KEY, "
                       "Email_Gestor VARCHAR(200), Orcamento_Mensal BIGINT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Correio (Cod %1, Criado %2 NOT NULL, "
                       "Para TEXT NOT NULL, Assunto TEXT NOT NULL, Mensagem TEXT NOT NULL, "
                       "Estado VARCHAR(10) NOT NULL, Tentativas INTEGER NOT NULL DEFAULT 0, "
                       "Proxima_Tentativa %2, Resposta TEXT, Enviado %2)")
            .arg(autoIncrementKey(), timestampType()),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Correio_Estado ON Correio (Estado, "
                       "Proxima_Tentativa)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS Avisos_Enviados (Chave VARCHAR(200) PRIMARY KEY, "
            "Momento %1 NOT NULL)")
            .arg(timestampType()),
    };
}
