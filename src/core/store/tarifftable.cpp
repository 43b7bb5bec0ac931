#include "store/tarifftable.h"

#include "store/callstore.h"
#include "store/storesql.h"

std::vector<Tariff> TariffTable::tariffs()
{
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT Classe, Preco_Minuto, Minimo_Segundos, "
                                            "Incremento_Segundos, Vigencia FROM Tarifas "
                                            "ORDER BY Classe, Vigencia"),
                             {}, QStringLiteral("Não foi possível ler as tarifas"));
    std::vector<Tariff> found;
    while (query.next()) {
        const auto callClass = classFromCode(query.value(0).toString());
        if (!callClass)
            continue;
        found.push_back(Tariff{*callClass, Money::fromUnits(query.value(1).toLongLong()),
                               query.value(2).toInt(), query.value(3).toInt(),
                               m_store.dialect().readDate(query.value(4))});
    }
    return found;
}

int TariffTable::importTariffs(const std::vector<Tariff> &tariffs)
{
    int added = 0;
    const QString what = QStringLiteral("Não foi possível gravar as tarifas");
    m_store.inTransaction(what, [&] {
        for (const Tariff &tariff : tariffs) {
            const QVariantList values = {tariff.perMinute.units(), tariff.minimumSeconds,
                                         tariff.incrementSeconds, classCode(tariff.callClass),
                                         m_store.dialect().date(tariff.from)};
            const int updated =
                runSql(m_store,
                       QStringLiteral("UPDATE Tarifas SET Preco_Minuto = ?, Minimo_Segundos = ?, "
                                      "Incremento_Segundos = ? WHERE Classe = ? AND Vigencia = ?"),
                       values, what)
                    .numRowsAffected();
            if (updated == 0) {
                runSql(m_store,
                       QStringLiteral("INSERT INTO Tarifas (Preco_Minuto, Minimo_Segundos, "
                                      "Incremento_Segundos, Classe, Vigencia) VALUES (?, ?, ?, ?, "
                                      "?)"),
                       values, what);
                ++added;
            }
        }
    });
    m_store.tariffsChanged();
    return added;
}

void TariffTable::removeTariff(CallClass callClass, QDate from)
{
    runSql(m_store, QStringLiteral("DELETE FROM Tarifas WHERE Classe = ? AND Vigencia = ?"),
           {classCode(callClass), m_store.dialect().date(from)},
           QStringLiteral("Não foi possível excluir a tarifa"));
    m_store.tariffsChanged();
}
