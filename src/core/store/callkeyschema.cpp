#include "store/sqldialect.h"

#include "call/callcolumns.h"

// Version 19: the legs of one call (a ring group, a transfer) tied by the exchange's call id, and
// each leg's place in its call. Earlier calls keep both empty: each is a call of one leg. The
// legs of a call are found by their key as the next leg comes; a period's later legs are counted
// from their own index, small beside the calls', so that the calls are counted from the
// summaries less those.
QStringList SqlDialect::version19Statements() const
{
    QStringList statements;
    for (const CallColumn column : {CallColumn::ChaveChamada, CallColumn::Perna}) {
        statements << QStringLiteral("ALTER TABLE Tbl_Simples ADD COLUMN %1 %2")
                          .arg(sqlName(column), callColumn(column).sqlType);
    }
    return statements << QStringLiteral(
                             "CREATE INDEX IF NOT EXISTS Tbl_Simples_Chave_Chamada ON Tbl_Simples "
                             "(Chave_Chamada, Estacao, Perna) WHERE Chave_Chamada IS NOT NULL")
                      << QStringLiteral(
                             "CREATE INDEX IF NOT EXISTS Tbl_Simples_Pernas_Seguintes ON "
                             "Tbl_Simples (Data_Final, Cod) WHERE Perna > 1");
}
