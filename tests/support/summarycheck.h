/*
 * Recomputes from Tbl_Simples what the store keeps beside it and compares the two as text, row by
 * row. One lambda turns a query into a sorted list of rows joined by semicolons, and the other
 * words the first mismatch between two such lists. Both queries of a pair must therefore give the
 * same columns in the same order, sorted alike. It only reads, through the store's own database
 * connection.
 */
#pragma once

#include "store/callstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

// What the store keeps of its calls besides them (the summaries, the count) set beside the calls
// themselves: empty when they agree, else the first difference found.
inline QString summaryDisagreement(CallStore &store)
{
    const auto rows = [&](const QString &sql) {
        QSqlQuery query(store.database());
        // A failed query becomes a single row holding the error text, so it shows up in the
        // comparison instead of passing for an empty table.
        if (!query.exec(sql))
            return QStringList{QStringLiteral("error: ") + query.lastError().text()};
        QStringList found;
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i).toString();
            found << row.join(u';');
        }
        return found;
    };
    const auto differs = [](const char *what, const QStringList &kept, const QStringList &calls) {
        if (kept == calls)
            return QString();
        // Runs to the end of the longer list: value(i) past the shorter one gives an empty string,
        // so a missing row is reported as "" against the row the other side has.
        for (qsizetype i = 0; i < std::max(kept.size(), calls.size()); ++i) {
            if (kept.value(i) != calls.value(i)) {
                return QStringLiteral("%1: kept \"%2\", the calls give \"%3\" (%4 rows beside %5)")
                    .arg(QLatin1String(what), kept.value(i), calls.value(i))
                    .arg(kept.size())
                    .arg(calls.size());
            }
        }
        return QString();
    };
    // Nulls fold into the summary's own key values: a call with a null Direcao counts in the same
    // group as one with 'S'.
    const QString key =
        QStringLiteral("Data_Final, COALESCE(Ramal, ''), COALESCE(Cod_Usuario, ''), "
                       "COALESCE(Classe, ''), COALESCE(Estacao, ''), "
                       "COALESCE(Direcao, 'S')");
    // Kept rows that are all zeros are left out, since grouping the calls never gives a group with
    // no calls in it.
    QString found = differs(
        "Resumo_Chamadas",
        rows(QStringLiteral("SELECT Data_Final, Ramal, Cod_Usuario, Classe, Estacao, Direcao, "
                            "Chamadas, Nao_Atendidas, Segundos, Custo FROM Resumo_Chamadas WHERE "
                            "Chamadas <> 0 OR Nao_Atendidas <> 0 OR Segundos <> 0 OR Custo <> 0 "
                            "ORDER BY 1, 2, 3, 4, 5, 6")),
        rows(QStringLiteral("SELECT %1, COUNT(*), SUM(CASE WHEN Atendida = 0 THEN 1 ELSE 0 END), "
                            "COALESCE(SUM(Segundos), 0), COALESCE(SUM(Custo), 0) FROM Tbl_Simples "
                            "WHERE Data_Final IS NOT NULL GROUP BY %1 ORDER BY 1, 2, 3, 4, 5, 6")
                 .arg(key)));
    const QString hour = QStringLiteral("COALESCE(%1, -1)")
                             .arg(store.dialect().hourOf(QStringLiteral("Hora_Final")));
    if (found.isEmpty()) {
        found = differs("Resumo_Horas",
                        rows(QStringLiteral("SELECT Data_Final, Hora, Direcao, Chamadas FROM "
                                            "Resumo_Horas WHERE Chamadas <> 0 ORDER BY 1, 2, 3")),
                        rows(QStringLiteral("SELECT Data_Final, %1, COALESCE(Direcao, 'S'), "
                                            "COUNT(*) FROM Tbl_Simples WHERE Data_Final IS NOT "
                                            "NULL GROUP BY Data_Final, %1, COALESCE(Direcao, 'S') "
                                            "ORDER BY 1, 2, 3")
                                 .arg(hour)));
    }
    // Unlike the two summaries, this counts calls with a null Data_Final too. COUNT(*) gives a row
    // even when there are no calls, so the kept table must then hold one row with 0.
    if (found.isEmpty()) {
        found = differs("Contagem_Chamadas",
                        rows(QStringLiteral("SELECT Linhas FROM Contagem_Chamadas")),
                        rows(QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples")));
    }
    return found;
}
