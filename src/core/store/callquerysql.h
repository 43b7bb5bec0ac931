#pragma once

#include <QString>

// The pieces of SQL that CallQuery's files share.
namespace CallQuerySql {

inline const QString kFailure = QStringLiteral("Não foi possível consultar as chamadas");

// The user's row for a code, whatever Usuarios holds twice.
inline const QString kDirectoryJoins =
    QStringLiteral(" LEFT JOIN (SELECT Usuario, MIN(Nome) AS Nome, MIN(Setor) AS Setor FROM "
                   "Usuarios GROUP BY Usuario) u ON u.Usuario = c.Cod_Usuario"
                   " LEFT JOIN Ramais r ON r.Ramal = c.Ramal");
inline const QString kNome = QStringLiteral("COALESCE(u.Nome, r.Nome)");
inline const QString kSetor = QStringLiteral("COALESCE(u.Setor, r.Setor)");

inline const QString kCallColumns =
    QStringLiteral("c.Cod, c.Ramal, c.Tronco, c.Data_Final, c.Hora_Final, c.\"Duraçao\", "
                   "c.Numero_Disc, c.Cod_Usuario, c.Tipo_Chamada, c.Estacao, c.Classe, c.Custo, ") +
    kNome + QStringLiteral(", ") + kSetor +
    QStringLiteral(", c.Direcao, c.Atendida, c.Toque, c.Secreta");

// A call's direction as the query counts it: unknown is outgoing, as it is priced.
inline const QString kDirection = QStringLiteral("COALESCE(c.Direcao, 'S')");

} // namespace CallQuerySql
