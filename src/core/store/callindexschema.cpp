#include "store/callindexschema.h"

// Version 20: every call stored or priced writes each index that holds it, and the covering
// indexes written for the totals before the summaries answered them cost an import and a
// rating more than the rows themselves. The calls table keeps the indexes a query plan reads
// (EXPLAIN QUERY PLAN on SQLite, for the queries of every front):
//
// - Tbl_Simples_Data_Hora (Data_Final, Hora_Final, Cod): a period's calls in time order, the
//   query window's pages and the totals the summaries cannot give ("SEARCH c USING INDEX
//   Tbl_Simples_Data_Hora (Data_Final>? AND Data_Final<?)"); capture's look for a call already
//   stored; the purge's old calls; the rating of a period.
// - Tbl_Simples_Ramal_Data (Ramal, Data_Final): an extension's calls in a period, and a
//   department's through its extensions ("SEARCH c USING INDEX Tbl_Simples_Ramal_Data (Ramal=?
//   AND Data_Final>? AND Data_Final<?)").
// - Tbl_Simples_Usuario_Data (Cod_Usuario, Data_Final): a user code's calls in a period, the
//   calls-by-code report, and a department's through its users ("SEARCH c USING INDEX
//   Tbl_Simples_Usuario_Data (Cod_Usuario=? AND Data_Final>? AND Data_Final<?)").
// - Tbl_Simples_Estacao_Data (Estacao, Data_Final): a station's calls in a period ("SEARCH c
//   USING INDEX Tbl_Simples_Estacao_Data (Estacao=? AND Data_Final>? AND Data_Final<?)").
//
// Dropped: Tbl_Simples_Data, the first column of Tbl_Simples_Data_Hora; Tbl_Simples_Classe, which
// no plan chose over the period's index (a class holds a fifth of the calls); and
// Tbl_Simples_Data_Totais with the covering columns of the extension's and the user's indexes
// (Segundos, Custo), which answered the totals that Resumo_Chamadas answers now.
QStringList version20Statements()
{
    QStringList statements;
    for (const char *index : {"Tbl_Simples_Data", "Tbl_Simples_Classe", "Tbl_Simples_Data_Totais",
                              "Tbl_Simples_Ramal_Data", "Tbl_Simples_Usuario_Data"})
        statements << QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index));
    return statements << QStringLiteral("CREATE INDEX Tbl_Simples_Ramal_Data "
                                        "ON Tbl_Simples (Ramal, Data_Final)")
                      << QStringLiteral("CREATE INDEX Tbl_Simples_Usuario_Data "
                                        "ON Tbl_Simples (Cod_Usuario, Data_Final)");
}
