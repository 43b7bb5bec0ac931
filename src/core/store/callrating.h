#pragma once

#include "call/callrow.h"
#include "tariff/callpricer.h"

#include <functional>
#include <QDate>
#include <QElapsedTimer>
#include <QVariantList>

class CallStore;
class SqlDialect;

// A call's columns as the record gave them and the store keeps them, Ramal to Tipo_Chamada.
QVariantList recordedValues(const CallRow &call, const SqlDialect &dialect);

// Each call's class and cost, with the tariffs in force for its date: when it is stored, and
// again for a period, batch by batch, after the tariffs or the site's settings change.
class CallRating
{
public:
    // Another desk's tariff changes are read this often.
    static constexpr int kTariffsRefreshMs = 60'000;
    // A pass that prices many calls again pauses this long between its batches, so that a
    // capturing connection waiting for the lock gets it.
    static constexpr int kPauseMs = 30;

    explicit CallRating(CallStore &store);

    // A call's columns as the store keeps them, Ramal to Numero_Contato, priced.
    QVariantList callValues(const CallRow &call, const QString &station);

    // Which calls a pass prices again: the period's (all when no period), only those without a
    // class when `onlyUnrated`, in batches of `size` after `afterCod`.
    struct Batch
    {
        QDate inicio;
        QDate fim;
        bool onlyUnrated = false;
        qint64 afterCod = 0;
        int size = 200;
    };
    // Prices one batch again in one transaction. Returns the last Cod rated, or 0 when none was
    // left.
    qint64 rateBatch(const Batch &batch);

private:
    void refreshTariffs();
    // Numero_Contato of a call, by the site's dialling plan; null when it has none.
    QVariant contactValue(const QString &numeroDisc, const QString &direcao) const;

    CallStore &m_store;
    CallPricer m_pricer;
    QElapsedTimer m_tariffsRead;
    int m_tariffChangesSeen = -1;
};
