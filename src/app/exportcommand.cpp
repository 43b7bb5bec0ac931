/*
 * Turns a period's calls into files: a CSV, an Excel workbook, a chart image or last month's set
 * of reports. The first three go through onAskedCalls, which reads the settings, opens the store,
 * builds the query and turns a Failure into status 1, so each mode supplies just the step that
 * makes its file. The monthly mode has its own sequence, since it writes several files, may purge
 * old calls and then mails the result, in that order.
 */
#include "commands.h"

#include "callcharts.h"
#include "common/countedtext.h"
#include "common/failure.h"
#include "common/privatefiles.h"
#include "files/callexport.h"
#include "files/callworkbook.h"
#include "layouts/reportrequest.h"
#include "monthlymail.h"
#include "store/callstore.h"

#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The calls --export-csv, --export-xlsx and --chart are about.
CallFilter filterOf(const CommandLine &commandLine)
{
    CallFilter filter;
    filter.inicio = commandLine.report.inicio;
    filter.fim = commandLine.report.fim;
    // The options are copied as they stand, given or not; nothing is checked here.
    filter.ramal = commandLine.ramal;
    filter.codUsuario = commandLine.senha;
    filter.setor = commandLine.setor;
    return filter;
}

// Runs `make` on the calls the options ask for and says what it made: 0, 1 when the store or
// the file failed, 2 for settings that cannot be read.
int onAskedCalls(const CommandLine &commandLine, const std::function<QString(CallQuery &)> &make)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        CallStore store(settings->store, CallStore::Missing::Refuse);
        store.open();
        CallQuery query(store, filterOf(commandLine));
        // The file is made before complain runs, so success is said only once it exists. That
        // message goes to standard error too, and complain hands back the 0.
        return complain(make(query), 0);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
}

QString callsWritten(qint64 calls, const QString &file)
{
    // Both values go into one arg() call, so a file name that itself contains %1 is left as it is.
    return QStringLiteral("%1 em %2.")
        .arg(countedText(calls, u"chamada gravada", u"chamadas gravadas"), file);
}

} // namespace

int runChart(const CommandLine &commandLine)
{
    return onAskedCalls(commandLine, [&](CallQuery &query) {
        // The dereference needs chartKind to name a known chart by the time this mode runs.
        writeChartPng(buildCallChart(query, *callChartNamed(commandLine.chartKind)),
                      commandLine.chartFile);
        return QStringLiteral("Gráfico gravado em %1.").arg(commandLine.chartFile);
    });
}

int runExportCsv(const CommandLine &commandLine)
{
    return onAskedCalls(commandLine, [&](CallQuery &query) {
        // The byte order mark lets spreadsheet programs recognise UTF-8; Windows-1252 is written
        // just when the option asks for it.
        const SpreadsheetEncoding encoding = commandLine.windows1252
                                                 ? SpreadsheetEncoding::Windows1252
                                                 : SpreadsheetEncoding::Utf8WithBom;
        return callsWritten(exportCallsCsv(query, commandLine.exportFile, encoding),
                            commandLine.exportFile);
    });
}

int runExportXlsx(const CommandLine &commandLine)
{
    return onAskedCalls(commandLine, [&](CallQuery &query) {
        // A workbook has no text encoding to choose, so windows1252 plays no part here.
        return callsWritten(CallWorkbook::save(query, commandLine.exportFile),
                            commandLine.exportFile);
    });
}

int runMonthlyReports(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    // On 15 March 2025 this goes back 14 days to 1 March; inicio is then 1 February, fim 28
    // February and month "2025-02".
    const QDate thisMonth = QDate::currentDate().addDays(1 - QDate::currentDate().day());
    const QDate inicio = thisMonth.addMonths(-1);
    const QDate fim = thisMonth.addDays(-1);
    const QString month = inicio.toString(QStringLiteral("yyyy-MM"));
    const QDir folder(settings->monthlyFolder);
    try {
        CallStore store(settings->store, CallStore::Missing::Refuse);
        store.open();
        makePrivateFolder(settings->monthlyFolder);
        QStringList written;
        QList<MonthlyFile> pdfs;
        for (const auto &[kind, name] :
             {std::pair{ReportRequest::Kind::CustosSetor, QStringLiteral("custos-setor")},
              std::pair{ReportRequest::Kind::CustosUsuario, QStringLiteral("custos-usuario")}}) {
            // The fourth field, which a department's own report fills with its name, stays empty
            // for the whole set.
            const ReportRequest request{kind, inicio, fim, {}};
            PreparedReport report = prepareReport(store, request, settings->regional);
            const QString path = folder.filePath(QStringLiteral("%1-%2.pdf").arg(name, month));
            writePdf(generatePages(report, settings->regional), path);
            written << path;
            // The PDF is read back so that the mail carries the bytes of the file in the folder.
            QFile pdf(path);
            if (pdf.open(QIODevice::ReadOnly))
                pdfs.append({QFileInfo(path).fileName(), "application/pdf", pdf.readAll()});
        }
        CallFilter lastMonth;
        lastMonth.inicio = inicio;
        lastMonth.fim = fim;
        CallQuery calls(store, lastMonth);
        const QString path = folder.filePath(QStringLiteral("chamadas-%1.csv").arg(month));
        exportCallsCsv(calls, path, SpreadsheetEncoding::Utf8WithBom);
        written << path;
        // Zero or less turns purging off. With keepMonths 12 in March 2025, keptFrom is 1 March
        // 2024 and the archive is named expurgo-ate-2024-02-29.csv.gz, after the last day it may
        // hold. The smallest value, 1, still keeps the month just reported.
        if (settings->keepMonths > 0) {
            // Last month's reports are written first: a purge never takes a month not yet
            // reported.
            const QDate keptFrom = thisMonth.addMonths(-settings->keepMonths);
            // A purge killed in an earlier month is finished before another begins.
            if (const auto pending = CallPurge(store).inProgress();
                pending && !pending->sha256.isEmpty())
                written << purgeBefore(store, pending->ate, pending->arquivo, *settings).arquivo;
            // Asked after any pending purge has finished, since that one may have taken these
            // calls already.
            if (CallPurge(store).hasCallsBefore(keptFrom)) {
                const PurgeRecord purge = purgeBefore(
                    store, keptFrom,
                    folder.filePath(QStringLiteral("expurgo-ate-%1.csv.gz")
                                        .arg(keptFrom.addDays(-1).toString(Qt::ISODate))),
                    *settings);
                written << purge.arquivo;
            }
        }
        // Said before mailing, so the files are announced even when the mail step throws.
        complain(QStringLiteral("Relatórios de %1 gravados: %2.")
                     .arg(inicio.toString(QStringLiteral("MM/yyyy")),
                          written.join(QStringLiteral(", "))),
                 0);
        // Mail problems that come back as lines leave the status at 0; a Failure makes it 1.
        for (const QString &line : mailMonthlyReports(store, *settings, inicio, fim, pdfs))
            complain(line, 0);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}
