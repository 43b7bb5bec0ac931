#pragma once

#include "engine/reportdocument.h"
#include "engine/reportlayout.h"
#include "regional/regionalsettings.h"
#include "store/callquery.h"
#include "store/reportrows.h"

#include <memory>
#include <QDate>

class CallStore;

// One of the reports, for a period and, but for the general one, a code as typed; for the costs
// per department, a department (empty: all of them).
struct ReportRequest
{
    enum class Kind { PorRamal, PorSenha, Geral, CustosSetor, CustosUsuario };
    Kind kind = Kind::PorSenha;
    QDate inicio;
    QDate fim;
    QString code;
};

struct PreparedReport
{
    ReportLayout layout;
    std::unique_ptr<ReportRows> rows;
};

// Runs the request's query and lays its report out. Throws Failure when the query cannot run.
PreparedReport prepareReport(CallStore &store, const ReportRequest &request,
                             const RegionalSettings &regional);
// The calls a filter selects, as the general report lists them.
PreparedReport prepareQueryReport(CallStore &store, const CallFilter &filter,
                                  const RegionalSettings &regional);
// Every page of a prepared report, dated today. Throws Failure.
ReportPages generatePages(PreparedReport &report, const RegionalSettings &regional);
