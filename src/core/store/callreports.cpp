/*
 * Builds the SELECT behind each call report and hands back its result as rows to read. The three
 * public queries differ in filter, columns and order; each turns its dates into the store's form
 * through the dialect and passes through one private helper, which runs the SQL and wraps the
 * result.
 */
#include "store/callreports.h"

#include "store/callstore.h"
#include "store/sqlreportrows.h"
#include "store/storesql.h"

std::unique_ptr<ReportRows> CallReports::rows(const QString &sql, const QVariantList &values)
{
    // The digit mask is read from the store's configuration here, so a change made by
    // setMaskDigits reaches the next report, while the regional formats are the copy taken at
    // construction.
    return std::make_unique<SqlReportRows>(
        runSql(m_store, sql, values, QStringLiteral("Não foi possível consultar as chamadas")),
        m_store.dialect(), m_regional, m_store.config().maskDigits);
}

std::unique_ptr<ReportRows> CallReports::callsByCode(QDate inicio, QDate fim, const QString &senha)
{
    // Parameters by position: INICIO, FIM, SENHA.
    return rows(
        QStringLiteral(
            "SELECT Tbl_simples.Ramal, Tbl_simples.Numero_Disc, Tbl_simples.Cod_Usuario, "
            "Usuarios.Nome, Usuarios.Setor, Tbl_simples.\"Duraçao\", Tbl_simples.Data_Final\n"
            "FROM Tbl_Simples Tbl_simples\n"
            "   INNER JOIN Usuarios Usuarios\n"
            "   ON  (Tbl_simples.Cod_Usuario = Usuarios.Usuario)  \n"
            "WHERE Tbl_simples.Data_Final BETWEEN ? AND ?\n"
            "AND Tbl_simples.Cod_Usuario = ?\n"
            "ORDER BY Tbl_simples.Data_Final, Tbl_simples.Hora_Final, Tbl_simples.Cod"),
        {m_store.dialect().date(inicio), m_store.dialect().date(fim), senha});
}

// Both ends count: inicio equal to fim gives that single day, and inicio after fim gives no rows.
std::unique_ptr<ReportRows> CallReports::callsByExtension(QDate inicio, QDate fim,
                                                          const QString &ramal)
{
    // Values bind by position, so ramal comes first, before the two dates.
    return rows(QStringLiteral("SELECT Data_Final, Hora_Final, Numero_Disc, \"Duraçao\", "
                               "Cod_Usuario, Classe, Custo "
                               "FROM Tbl_Simples WHERE Ramal = ? AND Data_Final BETWEEN ? AND ? "
                               "ORDER BY Data_Final, Hora_Final, Cod"),
                {ramal, m_store.dialect().date(inicio), m_store.dialect().date(fim)});
}

std::unique_ptr<ReportRows> CallReports::callsInPeriod(QDate inicio, QDate fim)
{
    // Cod comes last in the order to settle ties between calls that share a date and time.
    return rows(QStringLiteral("SELECT Data_Final, Hora_Final, Ramal, Tronco, Numero_Disc, "
                               "\"Duraçao\", Classe, Custo, "
                               "Cod_Usuario, Tipo_Chamada FROM Tbl_Simples "
                               "WHERE Data_Final BETWEEN ? AND ? ORDER BY Data_Final, Hora_Final, "
                               "Cod"),
                {m_store.dialect().date(inicio), m_store.dialect().date(fim)});
}
