#pragma once

#include "regional/regionalsettings.h"
#include "store/reportrows.h"

#include <memory>
#include <QDate>

class CallStore;

// The rows of the call reports, read as the report prints them. Dates and times read in the
// regional short-date and long-time formats.
class CallReports
{
public:
    CallReports(CallStore &store, const RegionalSettings &regional)
        : m_store(store), m_regional(regional)
    {
    }

    // The calls-by-code report's query, qimp: the calls of one user code whose Data_Final lies
    // from inicio to fim, both days included, joined with that code's users rows (a call whose
    // code has no users row is left out). Columns Ramal, Numero_Disc, Cod_Usuario, Nome, Setor,
    // "Duraçao", Data_Final, in Data_Final, Hora_Final, Cod order.
    std::unique_ptr<ReportRows> callsByCode(QDate inicio, QDate fim, const QString &senha);
    // The calls of one extension in the period: Data_Final, Hora_Final, Numero_Disc, "Duraçao",
    // Cod_Usuario.
    std::unique_ptr<ReportRows> callsByExtension(QDate inicio, QDate fim, const QString &ramal);
    // Every call in the period: Data_Final, Hora_Final, Ramal, Tronco, Numero_Disc, "Duraçao",
    // Cod_Usuario, Tipo_Chamada.
    std::unique_ptr<ReportRows> callsInPeriod(QDate inicio, QDate fim);

private:
    std::unique_ptr<ReportRows> rows(const QString &sql, const QVariantList &values);

    CallStore &m_store;
    RegionalSettings m_regional;
};
