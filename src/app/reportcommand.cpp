#include "commands.h"

#include "common/failure.h"
#include "engine/reportdocument.h"
#include "engine/reportgenerator.h"
#include "store/callstore.h"

int runReportPdf(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        CallStore store(settings->store);
        PreparedReport report = prepareReport(store, commandLine.report, settings->regional);
        ReportGenerator generator(report.layout, *report.rows, settings->regional,
                                  QDate::currentDate());
        ReportPages pages;
        while (!generator.atEnd())
            pages.push_back(generator.nextPage());
        writePdf(pages, commandLine.reportFile);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}
