#include "store/sqldialect.h"

// Version 18: PostgreSQL empties a table with TRUNCATE without firing its row triggers, so the
// audit's refusal to lose rows is said once more for the whole statement. SQLite has no TRUNCATE:
// its DELETE, row by row, is refused already.
QStringList SqlDialect::version18Statements() const
{
    if (!m_postgres)
        return {};
    return {QStringLiteral("CREATE OR REPLACE TRIGGER Auditoria_Inteira BEFORE TRUNCATE ON "
                           "Auditoria FOR EACH STATEMENT EXECUTE FUNCTION "
                           "Auditoria_So_Acrescenta()")};
}
