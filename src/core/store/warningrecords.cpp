#include "store/warningrecords.h"

#include "call/direction.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <algorithm>

namespace {

const QString kFailure = QStringLiteral("Não foi possível ler as chamadas para os avisos");

} // namespace

QList<WatchedCall> WarningRecords::calls(const QList<qint64> &cods)
{
    QList<WatchedCall> calls;
    calls.reserve(cods.size());
    const SqlDialect &dialect = m_store.dialect();
    // A stored batch's Cods are one run: read by one statement kept prepared for every batch.
    for (const auto &[first, last] : codRuns(cods)) {
        runKept(m_store,
                QStringLiteral("SELECT Cod, Ramal, Data_Final, Hora_Final, Numero_Disc, Classe, "
                               "COALESCE(Direcao, 'S'), Custo FROM Tbl_Simples WHERE Cod BETWEEN "
                               "? AND ? ORDER BY Cod"),
                {first, last}, kFailure, [&](const QSqlQuery &query) {
                    WatchedCall call;
                    call.cod = query.value(0).toLongLong();
                    call.ramal = query.value(1).toString();
                    call.moment = QDateTime(dialect.readDate(query.value(2)),
                                            dialect.readTime(query.value(3)));
                    call.numeroDisc = query.value(4).toString();
                    call.classe = query.value(5).toString();
                    call.outgoing = query.value(6).toString() == Direction::kOutgoing;
                    if (!query.value(7).isNull())
                        call.custo = query.value(7).toLongLong();
                    calls << call;
                });
    }
    return calls;
}

QList<QDateTime> WarningRecords::callsToClasses(const QString &ramal, const QStringList &classes,
                                                const QDateTime &from, const QDateTime &to)
{
    if (classes.isEmpty())
        return {};
    const SqlDialect &dialect = m_store.dialect();
    // The days first, so that the extension's index by day reads only them.
    QVariantList values = {ramal, dialect.date(from.date()), dialect.date(to.date())};
    for (const QString &classe : classes)
        values << classe;
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT Data_Final, Hora_Final FROM Tbl_Simples WHERE Ramal = ? AND "
                              "Data_Final BETWEEN ? AND ? AND Classe IN (%1) AND "
                              "COALESCE(Direcao, 'S') = 'S'")
                   .arg(placeholders(classes.size())),
               values, kFailure);
    QList<QDateTime> moments;
    while (query.next()) {
        const QDateTime moment(dialect.readDate(query.value(0)), dialect.readTime(query.value(1)));
        if (moment >= from && moment <= to)
            moments << moment;
    }
    std::sort(moments.begin(), moments.end());
    return moments;
}

bool WarningRecords::giveOnce(const QString &key, const QDateTime &moment)
{
    QSqlQuery insert = runSql(m_store,
                              QStringLiteral("INSERT INTO Avisos_Enviados (Chave, Momento) VALUES "
                                             "(?, ?) ON CONFLICT (Chave) DO NOTHING"),
                              {key, m_store.dialect().timestamp(moment)},
                              QStringLiteral("Não foi possível registrar o aviso"));
    return insert.numRowsAffected() == 1;
}

bool WarningRecords::giveUnlessWithin(const QString &key, const QDateTime &moment,
                                      std::chrono::minutes window)
{
    const SqlDialect &dialect = m_store.dialect();
    QSqlQuery renew = runSql(
        m_store,
        QStringLiteral("UPDATE Avisos_Enviados SET Momento = ? WHERE Chave = ? AND Momento <= ?"),
        {dialect.timestamp(moment), key,
         dialect.timestamp(moment.addSecs(-std::chrono::seconds(window).count()))},
        QStringLiteral("Não foi possível registrar o aviso"));
    return renew.numRowsAffected() == 1 || giveOnce(key, moment);
}
