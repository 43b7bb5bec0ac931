/*
 * Writes a report to a PDF from command-line arguments alone. The arguments are checked in full
 * before the settings are loaded and the store is opened, so a bad argument ends with status 2 and
 * no query. After that a Failure from the store, the report or the PDF ends with status 1.
 */
#include "reports/reportcommand.h"

#include "common/failure.h"
#include "config/appsettings.h"
#include "db/callstore.h"
#include "reports/reportdocument.h"
#include "reports/reportgenerator.h"
#include "reports/reportrequest.h"

#include <cstdio>
#include <QCommandLineParser>

namespace {

// Hands the status back so that a caller can report and return in one statement.
int complain(const QString &message, int status)
{
    std::fprintf(stderr, "bilhetador: %s\n", message.toLocal8Bit().constData());
    return status;
}

} // namespace

bool isReportCommand(const QStringList &arguments)
{
    // Matches the option as an argument of its own, with the file name in the next one.
    return arguments.contains(QStringLiteral("--report-pdf"));
}

int runReportCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption pdf(QStringLiteral("report-pdf"), QString(), QStringLiteral("file"));
    const QCommandLineOption senha(QStringLiteral("senha"), QString(), QStringLiteral("code"));
    const QCommandLineOption ramal(QStringLiteral("ramal"), QString(), QStringLiteral("code"));
    const QCommandLineOption geral(QStringLiteral("geral"));
    const QCommandLineOption inicio(QStringLiteral("inicio"), QString(), QStringLiteral("date"));
    const QCommandLineOption fim(QStringLiteral("fim"), QString(), QStringLiteral("date"));
    const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("file"));
    parser.addOptions({pdf, senha, ramal, geral, inicio, fim, config});
    // parse() reports an error and returns, where process() would end the program with a status of
    // its own.
    if (!parser.parse(arguments))
        return complain(parser.errorText(), 2);
    if (!parser.positionalArguments().isEmpty()) {
        return complain(
            QStringLiteral("argumento inesperado: ") + parser.positionalArguments().join(u' '), 2);
    }
    // An option given with an empty value counts as missing.
    for (const QCommandLineOption &required : {pdf, inicio, fim}) {
        if (!parser.isSet(required) || parser.value(required).isEmpty())
            return complain(QStringLiteral("falta --%1").arg(required.names().constFirst()), 2);
    }
    // Exactly one report has to be chosen: --senha with --geral adds up to 2 and is refused, as is
    // 0.
    const int kinds =
        int(parser.isSet(senha)) + int(parser.isSet(ramal)) + int(parser.isSet(geral));
    if (kinds != 1)
        return complain(
            QStringLiteral("diga um relatório: --senha CÓDIGO, --ramal RAMAL ou --geral"), 2);
    ReportRequest request;
    if (parser.isSet(ramal)) {
        request.kind = ReportRequest::Kind::PorRamal;
        request.code = parser.value(ramal);
    } else if (parser.isSet(geral)) {
        request.kind = ReportRequest::Kind::Geral;
    } else {
        // The kind stays at its default, PorSenha.
        request.code = parser.value(senha);
    }
    // Text that is not a date gives an invalid QDate, which the loop below reports with the
    // option's name and the text typed.
    const QDate start = QDate::fromString(parser.value(inicio), Qt::ISODate);
    const QDate end = QDate::fromString(parser.value(fim), Qt::ISODate);
    request.inicio = start;
    request.fim = end;
    for (const auto &[date, option] : {std::pair{start, inicio}, std::pair{end, fim}}) {
        if (!date.isValid()) {
            return complain(QStringLiteral("data inválida em --%1: \"%2\" (use AAAA-MM-DD)")
                                .arg(option.names().constFirst(), parser.value(option)),
                            2);
        }
    }

    const AppSettings settings =
        loadSettings(settingsFilePath(arguments), RegionalSettings::fromLocale(QLocale::system()));
    // Problems in the settings are warnings: they are printed, the 0 is dropped and the run goes
    // on.
    for (const QString &problem : settings.problems)
        complain(problem, 0);
    try {
        CallStore store(settings.store);
        PreparedReport report = prepareReport(store, request, settings.regional);
        ReportGenerator generator(report.layout, *report.rows, settings.regional,
                                  QDate::currentDate());
        // All pages are generated before the PDF is written, so a failure while reading rows comes
        // before the output file is touched.
        ReportPages pages;
        while (!generator.atEnd())
            pages.push_back(generator.nextPage());
        writePdf(pages, parser.value(pdf));
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}
