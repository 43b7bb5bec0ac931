/*
 * Pairs the layout of a requested report with the rows of its query, by extension, by code or for
 * the whole period. The layout finds values by the query's column names, so both change together.
 */
#include "reports/reportrequest.h"

#include "db/callstore.h"
#include "reports/generalreports.h"
#include "reports/qrepimporsenha.h"

PreparedReport prepareReport(CallStore &store, const ReportRequest &request,
                             const RegionalSettings &regional)
{
    switch (request.kind) {
    case ReportRequest::Kind::PorRamal:
        // The rows keep a reference to the store, which therefore has to outlive the prepared
        // report.
        return {relatorioPorRamalLayout(request.inicio, request.fim, request.code, regional),
                std::make_unique<SqlReportRows>(
                    store.callsByExtension(request.inicio, request.fim, request.code), store,
                    regional)};
    case ReportRequest::Kind::PorSenha:
        return {qrepImporSenhaLayout(request.inicio, request.fim, regional),
                std::make_unique<SqlReportRows>(
                    store.callsByCode(request.inicio, request.fim, request.code), store, regional)};
    case ReportRequest::Kind::Geral:
        return {relatorioGeralLayout(request.inicio, request.fim, regional),
                std::make_unique<SqlReportRows>(store.callsInPeriod(request.inicio, request.fim),
                                                store, regional)};
    }
    // Only a value outside the enumeration gets here, and its rows are null.
    return {};
}
