#pragma once

#include <QString>

class QSqlQuery;
class SqlDialect;
struct QueriedCall;

// The pieces of SQL that CallQuery's files share.
namespace CallQuerySql {

inline const QString kFailure = QStringLiteral("Não foi possível consultar as chamadas");

// A call's department is its user's (the user code dialled with it), else its extension's; a
// blank department is none. This is the one place that rule is written: kSetor for a call joined
// with kDirectoryJoins, departmentCondition() for the calls of some departments without joining
// them. Every front (query window, charts, exports, cost reports, portal, budgets, monthly mail)
// reads a call's department through one of the two.

// The user's row for a code, whatever Usuarios holds twice.
inline const QString kUserRows =
    QStringLiteral("SELECT Usuario, MIN(Nome) AS Nome, MIN(NULLIF(TRIM(Setor), '')) AS Setor "
                   "FROM Usuarios GROUP BY Usuario");
inline const QString kExtensionSetor = QStringLiteral("NULLIF(TRIM(Setor), '')");

inline const QString kDirectoryJoins = QStringLiteral(" LEFT JOIN (") + kUserRows +
                                       QStringLiteral(") u ON u.Usuario = c.Cod_Usuario"
                                                      " LEFT JOIN Ramais r ON r.Ramal = c.Ramal");
inline const QString kNome = QStringLiteral("COALESCE(u.Nome, r.Nome)");
inline const QString kSetor = QStringLiteral("COALESCE(u.Setor, NULLIF(TRIM(r.Setor), ''))");

// The calls whose department is among `marks` ("?, ?"), as lists of codes so that no call is
// joined; `period` ("c.Data_Final BETWEEN ? AND ?") is said in each branch so that each reads its
// own index by code and day, and `unindexed` goes before the columns whose index it may not use.
// Values: the departments, the period, the departments, the period.
// `call` names the calls' table in the statement.
inline QString departmentCondition(const QString &marks, const QString &period,
                                   const QString &unindexed,
                                   const QString &call = QStringLiteral("c"))
{
    return QStringLiteral("((%3%6.Cod_Usuario IN (SELECT d.Usuario FROM (%4) d WHERE d.Setor IN "
                          "(%1)) AND %2) OR (%3%6.Ramal IN (SELECT Ramal FROM Ramais WHERE %5 IN "
                          "(%1)) AND %2 AND COALESCE(%6.Cod_Usuario, '') NOT IN (SELECT d.Usuario "
                          "FROM (%4) d WHERE d.Usuario IS NOT NULL AND d.Setor IS NOT NULL)))")
        .arg(marks, period, unindexed, kUserRows, kExtensionSetor, call);
}

inline const QString kCallColumns =
    QStringLiteral("c.Cod, c.Ramal, c.Tronco, c.Data_Final, c.Hora_Final, c.\"Duraçao\", "
                   "c.Numero_Disc, c.Cod_Usuario, c.Tipo_Chamada, c.Estacao, c.Classe, c.Custo, ") +
    kNome + QStringLiteral(", ") + kSetor +
    QStringLiteral(", c.Direcao, c.Atendida, c.Toque, c.Secreta, c.Chave_Chamada, c.Perna");

// A row of kCallColumns, its number masked; `withReturn`: the columns are followed by the seconds
// to the call back.
QueriedCall queriedCall(const QSqlQuery &query, const SqlDialect &dialect, int maskDigits,
                        bool withReturn = false);

// A call's direction as the query counts it: unknown is outgoing, as it is priced.
inline const QString kDirection = QStringLiteral("COALESCE(c.Direcao, 'S')");

} // namespace CallQuerySql
