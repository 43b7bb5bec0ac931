#include "store/sqldialect.h"

#include "call/callcolumns.h"

// Version 15: whether each call was dialled in secret. The exchange printed dots for the hidden
// digits; they are taken off the number so that it fits and is priced, and this says they were
// there. Earlier calls keep it empty: nobody read it from their records.
QStringList SqlDialect::version15Statements() const
{
    return {QStringLiteral("ALTER TABLE Tbl_Simples ADD COLUMN %1 %2")
                .arg(sqlName(CallColumn::Secreta), callColumn(CallColumn::Secreta).sqlType)};
}
