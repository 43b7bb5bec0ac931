/*
 * Turns a request or a call filter into a prepared report, a layout together with the rows that
 * fill it, and then into pages. Each layout reads its values by the column names of the query
 * beside it, so the two change together. Generating the pages walks the rows to their end.
 */
#include "layouts/reportrequest.h"

#include "engine/reportgenerator.h"
#include "layouts/generalreports.h"
#include "layouts/qrepimporsenha.h"
#include "store/callreports.h"
#include "store/callstore.h"
#include "store/costreports.h"

PreparedReport prepareReport(CallStore &store, const ReportRequest &request,
                             const RegionalSettings &regional)
{
    switch (request.kind) {
    case ReportRequest::Kind::PorRamal: {
        // An extension missing from the directory still gets its report: the entry then holds just
        // the typed code, and the layout leaves out the name and department.
        const DirectoryEntry ramal = Directory(store, Directory::Kind::Extensions)
                                         .find(request.code)
                                         .value_or(DirectoryEntry{request.code, {}, {}});
        return {relatorioPorRamalLayout(request.inicio, request.fim, ramal, regional),
                CallReports(store, regional)
                    .callsByExtension(request.inicio, request.fim, request.code)};
    }
    case ReportRequest::Kind::PorSenha:
        return {
            qrepImporSenhaLayout(request.inicio, request.fim, regional),
            CallReports(store, regional).callsByCode(request.inicio, request.fim, request.code)};
    case ReportRequest::Kind::CustosSetor:
        return {custosPorSetorLayout(request.inicio, request.fim, regional),
                costsByDepartment(store, request.inicio, request.fim, request.code)};
    // The code plays no part here; the report covers all users.
    case ReportRequest::Kind::CustosUsuario:
        return {custosPorUsuarioLayout(request.inicio, request.fim, regional),
                costsByUser(store, request.inicio, request.fim)};
    case ReportRequest::Kind::Geral:
        return {relatorioGeralLayout(request.inicio, request.fim, regional),
                CallReports(store, regional).callsInPeriod(request.inicio, request.fim)};
    }
    // Reached only by a value outside the enumeration. The rows are then null, and generatePages
    // needs them.
    return {};
}

PreparedReport prepareQueryReport(CallStore &store, const CallFilter &filter,
                                  const RegionalSettings &regional)
{
    // The same query object describes the filter and runs it, so the heading tells what was
    // selected.
    CallQuery query(store, filter);
    return {consultaLayout(filter.inicio, filter.fim, query.description(), regional),
            query.reportRows(regional)};
}

ReportPages generatePages(PreparedReport &report, const RegionalSettings &regional)
{
    // The date is taken once, so a run that passes midnight still has one date on all its pages.
    ReportGenerator generator(report.layout, *report.rows, regional, QDate::currentDate());
    ReportPages pages;
    while (!generator.atEnd())
        pages.push_back(generator.nextPage());
    return pages;
}
