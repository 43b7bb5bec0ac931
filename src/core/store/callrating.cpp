/*
 * Builds the column values of a call to be stored, and prices stored calls again in batches. Both
 * paths call refreshTariffs before they rate, then use the same m_pricer and contactValue, so a
 * stored call and a repriced one follow the same rules. The tariffs held in m_pricer are shared
 * between them and read again only when the change counter or the timer asks for it. A full
 * repricing pass calls rateBatch repeatedly, giving the returned Cod as the next afterCod, until
 * it returns 0.
 */
#include "store/callrating.h"

#include "call/callcolumns.h"
#include "store/callstore.h"
#include "store/storesql.h"
#include "store/tarifftable.h"
#include "tariff/contactnumber.h"

#include <QScopeGuard>
#include <QSqlError>

// Starts without tariffs; the first refreshTariffs reads them, and later ones replace the tariffs
// alone, not the pricing settings.
CallRating::CallRating(CallStore &store) : m_store(store), m_pricer(store.config().pricing, {}) {}

void CallRating::refreshTariffs()
{
    // The timer is invalid until the first read, which forces that read. Afterwards a change
    // counted on this connection is seen at once, while tariffs read 59 seconds ago with the
    // counter unchanged are kept.
    if (m_tariffChangesSeen == m_store.tariffChanges() && m_tariffsRead.isValid() &&
        !m_tariffsRead.hasExpired(kTariffsRefreshMs))
        return;
    // The counter and the timer are set only after the read: if it throws, the next call tries
    // again.
    m_pricer.setTariffs(TariffTable(m_store).tariffs());
    m_tariffChangesSeen = m_store.tariffChanges();
    m_tariffsRead.start();
}

// The order is the contract: callValues appends its own columns after these eight, so a value
// added or moved here shifts all that follow.
QVariantList recordedValues(const CallRow &call, const SqlDialect &dialect)
{
    return {columnText(call.ramal, CallColumn::Ramal),
            columnText(call.tronco, CallColumn::Tronco),
            dialect.date(call.dataFinal),
            dialect.time(call.horaFinal),
            columnText(call.duracao, CallColumn::Duracao),
            columnText(call.numeroDisc, CallColumn::NumeroDisc),
            columnText(call.codUsuario, CallColumn::CodUsuario),
            columnText(call.tipoChamada, CallColumn::TipoChamada)};
}

// An empty number becomes NULL, the form rateBatch compares with the stored column.
QVariant CallRating::contactValue(const QString &numeroDisc, const QString &direcao) const
{
    const QString contact = columnText(contactNumber(numeroDisc, direcao, m_pricer.settings().plan),
                                       CallColumn::NumeroContato);
    return contact.isEmpty() ? QVariant() : QVariant(contact);
}

QVariantList CallRating::callValues(const CallRow &call, const QString &station)
{
    refreshTariffs();
    const Rating rating = m_pricer.rate(call.numeroDisc, call.duracao, call.dataFinal,
                                        call.tipoChamada, call.direcao);
    const std::optional<int> seconds = durationSeconds(call.duracao);
    // What is not known is stored as NULL, apart from a real zero: a call without a price has a
    // NULL cost, a free one has 0.
    return recordedValues(call, m_store.dialect())
           << columnText(station, CallColumn::Estacao)
           << (rating.callClass.isEmpty() ? QVariant() : QVariant(rating.callClass))
           << (rating.cost ? QVariant(rating.cost->units()) : QVariant())
           << (seconds ? QVariant(*seconds) : QVariant())
           << (call.direcao.isEmpty() ? QVariant()
                                      : QVariant(columnText(call.direcao, CallColumn::Direcao)))
           << (call.atendida ? QVariant(int(*call.atendida)) : QVariant())
           << (call.toque ? QVariant(*call.toque) : QVariant())
           << (call.secreta ? QVariant(int(*call.secreta)) : QVariant())
           << contactValue(call.numeroDisc, call.direcao);
}

qint64 CallRating::rateBatch(const Batch &batch)
{
    const QString what = QStringLiteral("Não foi possível calcular o custo das chamadas");
    // Opening and reading the tariffs come before the transaction, so that the write lock is not
    // held meanwhile.
    m_store.open();
    refreshTariffs();
    QString sql =
        QStringLiteral("SELECT Cod, Numero_Disc, \"Duraçao\", Data_Final, Tipo_Chamada, "
                       "Classe, Custo, Direcao, Numero_Contato FROM Tbl_Simples WHERE Cod > ?");
    QVariantList values{batch.afterCod};
    // Only `inicio` is tested, so a period needs both dates; BETWEEN includes both days.
    if (batch.inicio.isValid()) {
        sql += QStringLiteral(" AND Data_Final BETWEEN ? AND ?");
        values << m_store.dialect().date(batch.inicio) << m_store.dialect().date(batch.fim);
    }
    if (batch.onlyUnrated)
        sql += QStringLiteral(" AND Classe IS NULL");
    // Ascending Cod makes the last row read the point to go on from: after 400, a batch that ends
    // at Cod 650 returns 650, whatever gaps lie between.
    sql += QStringLiteral(" ORDER BY Cod LIMIT %1").arg(batch.size);
    // A batch rewrites the cost in every index that holds it, scattered over the store: a page
    // cache large enough to hold them keeps the write lock short. Only for the batch: a large
    // cache makes the long scans of the queries slower.
    const bool sqlite = !m_store.isPostgres();
    // A negative cache_size counts KiB, so this is 32 MiB.
    if (sqlite)
        runSql(m_store, QStringLiteral("PRAGMA cache_size=-32768"), {}, what);
    // Runs when the batch throws too. The result of exec is ignored, since an exception leaving
    // the guard would end the program.
    const auto restoreCache = qScopeGuard([&] {
        if (sqlite)
            QSqlQuery(m_store.database()).exec(QStringLiteral("PRAGMA cache_size=-2000"));
    });
    qint64 last = 0;
    m_store.inTransaction(what, [&] {
        struct Change
        {
            qint64 cod;
            QVariant callClass;
            QVariant cost;
            QVariant contact;
        };
        // The batch is read whole before it is written: PostgreSQL drops the rest of a query's
        // rows when another statement runs on its connection.
        std::vector<Change> changes;
        QSqlQuery calls = runSql(m_store, sql, values, what);
        while (calls.next()) {
            // Set for unchanged rows as well: a batch with nothing to write still moves the pass
            // forward, and a call left without a class is not read again by the same pass.
            last = calls.value(0).toLongLong();
            const Rating rating =
                m_pricer.rate(calls.value(1).toString(), calls.value(2).toString(),
                              m_store.dialect().readDate(calls.value(3)), calls.value(4).toString(),
                              calls.value(7).toString());
            const QVariant callClass =
                rating.callClass.isEmpty() ? QVariant() : QVariant(rating.callClass);
            const QVariant cost = rating.cost ? QVariant(rating.cost->units()) : QVariant();
            // A row written again costs every index that holds its cost and its day's totals:
            // a call whose price did not change is left alone.
            const QVariant storedClass = calls.value(5);
            const QVariant storedCost = calls.value(6);
            // The site's dialling plan may have changed too: the number a call back is found by.
            const QVariant contact =
                contactValue(calls.value(1).toString(), calls.value(7).toString());
            const QVariant storedContact = calls.value(8);
            // NULL is compared separately because it converts to 0 or empty text: a stored NULL
            // cost and a new cost of 0 would otherwise look equal.
            if (storedClass.isNull() == callClass.isNull() &&
                storedClass.toString() == callClass.toString() &&
                storedCost.isNull() == cost.isNull() &&
                storedCost.toLongLong() == cost.toLongLong() &&
                storedContact.isNull() == contact.isNull() &&
                storedContact.toString() == contact.toString())
                continue;
            changes.push_back({last, callClass, cost, contact});
        }
        QSqlQuery update(m_store.database());
        update.prepare(
            QStringLiteral("UPDATE Tbl_Simples SET Classe = ?, Custo = ?, Numero_Contato = ? "
                           "WHERE Cod = ?"));
        // Bound by position, in the order of the statement's question marks.
        for (const Change &change : changes) {
            update.bindValue(0, change.callClass);
            update.bindValue(1, change.cost);
            update.bindValue(2, change.contact);
            update.bindValue(3, change.cod);
            // fail() throws, so inTransaction rolls back the whole batch and no Cod is returned.
            if (!update.exec())
                m_store.fail(what, update.lastError().text());
        }
    });
    return last;
}
