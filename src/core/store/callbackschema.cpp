#include "store/sqldialect.h"

#include "call/callcolumns.h"

// Version 23: each call's other party in one form, by the site's dialling plan, so that a missed
// call's call back is found by its number and day from an index. Earlier calls with a direction
// get theirs when the store opens (StoreSchema::fillContactNumbers).
QStringList SqlDialect::version23Statements() const
{
    return {
        QStringLiteral("ALTER TABLE Tbl_Simples ADD COLUMN %1 %2")
            .arg(sqlName(CallColumn::NumeroContato), callColumn(CallColumn::NumeroContato).sqlType),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Contato ON Tbl_Simples "
                       "(Numero_Contato, Data_Final, Hora_Final)")};
}
