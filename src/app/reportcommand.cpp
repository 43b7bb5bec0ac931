/*
 * Writes the report asked for on the command line to a PDF file, preparing it from the store and
 * then laying out its pages; a missing store is refused, so a wrong path gives an error instead of
 * an empty report.
 */
#include "commands.h"

#include "common/failure.h"
#include "engine/reportdocument.h"
#include "store/callstore.h"

int runReportPdf(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        CallStore store(settings->store, CallStore::Missing::Refuse);
        PreparedReport report = prepareReport(store, commandLine.report, settings->regional);
        writePdf(generatePages(report, settings->regional), commandLine.reportFile);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}
