#include "store/calllist.h"

#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>

namespace {

const QString kCallColumns =
    QStringLiteral("Cod, Ramal, Tronco, Data_Final, Hora_Final, \"Duraçao\", Numero_Disc, "
                   "Cod_Usuario, Tipo_Chamada");

} // namespace

qint64 CallList::countCalls()
{
    QSqlQuery query = runSql(m_store, QStringLiteral("SELECT Linhas FROM Contagem_Chamadas"), {},
                             QStringLiteral("Não foi possível contar as chamadas"));
    return query.next() ? query.value(0).toLongLong() : 0;
}

QByteArray CallList::contentsMark()
{
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT (SELECT MAX(Cod) FROM Tbl_Simples), "
                                            "(SELECT Linhas FROM Contagem_Chamadas)"),
                             {}, QStringLiteral("Não foi possível contar as chamadas"));
    return query.next() ? query.value(0).toByteArray() + '/' + query.value(1).toByteArray()
                        : QByteArray();
}

QList<CallRow> CallList::callsAfter(qint64 afterCod, int limit)
{
    return fetchCalls(Direction::Forward, afterCod, 0, limit);
}

QList<CallRow> CallList::fetchCalls(Direction direction, std::optional<qint64> boundary,
                                    qint64 offset, int limit)
{
    const bool forward = direction == Direction::Forward;
    const QString where = !boundary ? QString()
                          : forward ? QStringLiteral("WHERE Cod > ? ")
                                    : QStringLiteral("WHERE Cod < ? ");
    QVariantList values;
    if (boundary)
        values << *boundary;
    values << limit << offset;
    QSqlQuery query = runSql(
        m_store,
        QStringLiteral("SELECT %1 FROM Tbl_Simples %2ORDER BY Cod %3 LIMIT ? OFFSET ?")
            .arg(kCallColumns, where, forward ? QStringLiteral("ASC") : QStringLiteral("DESC")),
        values, QStringLiteral("Não foi possível ler as chamadas"));
    const SqlDialect &dialect = m_store.dialect();
    QList<CallRow> calls;
    while (query.next()) {
        calls.append(CallRow{.cod = query.value(0).toLongLong(),
                             .ramal = query.value(1).toString(),
                             .tronco = query.value(2).toString(),
                             .dataFinal = dialect.readDate(query.value(3)),
                             .horaFinal = dialect.readTime(query.value(4)),
                             .duracao = query.value(5).toString(),
                             .numeroDisc = query.value(6).toString(),
                             .codUsuario = query.value(7).toString(),
                             .tipoChamada = query.value(8).toString(),
                             .direcao = {},
                             .atendida = {},
                             .toque = {},
                             .secreta = {},
                             .chaveChamada = {},
                             .perna = {}});
    }
    if (!forward)
        std::reverse(calls.begin(), calls.end());
    return calls;
}

qint64 CallList::countCallsBefore(qint64 cod)
{
    QSqlQuery query =
        runSql(m_store, QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples WHERE Cod < ?"), {cod},
               QStringLiteral("Não foi possível contar as chamadas"));
    return query.next() ? query.value(0).toLongLong() : 0;
}

void CallList::deleteCall(qint64 cod)
{
    runSql(m_store, QStringLiteral("DELETE FROM Tbl_Simples WHERE Cod = ?"), {cod},
           QStringLiteral("Não foi possível apagar a chamada"));
}
