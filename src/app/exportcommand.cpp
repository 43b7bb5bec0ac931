#include "commands.h"

#include "common/failure.h"
#include "files/callexport.h"
#include "store/callstore.h"

int runExportCsv(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    CallFilter filter;
    filter.inicio = commandLine.report.inicio;
    filter.fim = commandLine.report.fim;
    filter.ramal = commandLine.ramal;
    filter.codUsuario = commandLine.senha;
    filter.setor = commandLine.setor;
    try {
        CallStore store(settings->store);
        store.open();
        CallQuery query(store, filter);
        const qint64 calls =
            exportCallsCsv(query, commandLine.exportFile,
                           commandLine.windows1252 ? SpreadsheetEncoding::Windows1252
                                                   : SpreadsheetEncoding::Utf8WithBom);
        complain(
            QStringLiteral("%1 chamadas gravadas em %2.").arg(calls).arg(commandLine.exportFile),
            0);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}
