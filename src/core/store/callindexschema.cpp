#include "store/callindexschema.h"

// Version 20: every call stored or priced writes each index that holds it, and the covering
// indexes written for the totals before the summaries answered them cost an import and a
// rating more than the rows themselves. The calls table keeps the indexes that a query plan
// reads, as EXPLAIN QUERY PLAN shows them on SQLite for the queries of every front:
//
// - Tbl_Simples_Data_Hora (Data_Final, Hora_Final, Cod): a period's calls in time order (the
//   query window's pages; the totals the summaries cannot give; the reports), "SEARCH c USING
//   INDEX Tbl_Simples_Data_Hora (Data_Final>? AND Data_Final<?)"; capture's look for a call
//   already stored, "(Data_Final=? AND Hora_Final=?)"; the purge's oldest calls.
// - Tbl_Simples_Ramal_Data (Ramal, Data_Final): an extension's calls in a period, and a
//   department's through its extensions, "SEARCH c USING INDEX Tbl_Simples_Ramal_Data (Ramal=?
//   AND Data_Final>? AND Data_Final<?)".
// - Tbl_Simples_Usuario_Data (Cod_Usuario, Data_Final): a user code's calls in a period (the
//   calls-by-code report), and a department's through its users, "SEARCH c USING INDEX
//   Tbl_Simples_Usuario_Data (Cod_Usuario=? AND Data_Final>? AND Data_Final<?)".
// - Tbl_Simples_Sem_Classe, the calls not yet priced, for the pass that prices them when capture
//   starts: "SEARCH Tbl_Simples USING INDEX Tbl_Simples_Sem_Classe (Cod>?)". Without it that
//   pass reads every call, holding the write lock, to find none; priced calls leave it.
//
// Dropped: Tbl_Simples_Data (the first column of Tbl_Simples_Data_Hora); Tbl_Simples_Classe and
// Tbl_Simples_Estacao_Data, which no plan chose over the period's index; Tbl_Simples_Data_Totais
// and the extension's and the user's indexes' covering columns (Segundos, Custo), which answered
// the totals that Resumo_Chamadas answers now.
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
