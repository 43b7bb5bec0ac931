#include "store/callindexschema.h"

// Version 20: every call stored or priced writes each index that holds it, and the covering
// indexes made for the totals before the summaries answered them cost an import and a rating
// more than the rows themselves. The calls table keeps the indexes that a query plan reads
// (CONTRIBUTING.md lists each with the plan that reads it): the period's in time order, the
// extension's and the user code's by period without their covering columns, and the calls not
// yet priced, which the pass that prices them at every capture start would otherwise find by
// reading every call while it holds the write lock. Dropped: Tbl_Simples_Data (the first column
// of Tbl_Simples_Data_Hora), Tbl_Simples_Classe and Tbl_Simples_Estacao_Data, which no plan chose
// over the period's index, and Tbl_Simples_Data_Totais, which answered what Resumo_Chamadas does.
QStringList version20Statements()
{
    QStringList statements;
    for (const char *index :
         {"Tbl_Simples_Data", "Tbl_Simples_Classe", "Tbl_Simples_Estacao_Data",
          "Tbl_Simples_Data_Totais", "Tbl_Simples_Ramal_Data", "Tbl_Simples_Usuario_Data"})
        statements << QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index));
    return statements << QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Ramal_Data "
                                        "ON Tbl_Simples (Ramal, Data_Final)")
                      << QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Usuario_Data "
                                        "ON Tbl_Simples (Cod_Usuario, Data_Final)")
                      << QStringLiteral("CREATE INDEX IF NOT EXISTS Tbl_Simples_Sem_Classe "
                                        "ON Tbl_Simples (Cod) WHERE Classe IS NULL");
}
