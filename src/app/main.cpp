/*
 * Starts the program: the arguments are parsed, the stop signals blocked for the modes that need
 * them, the application object made and the mode's run function called, whose result is the exit
 * status. The kind of application object follows the mode: QCoreApplication for text work,
 * QGuiApplication where pages are rendered, QApplication where widgets are used. That order
 * matters, because Qt reads its platform setting and may start threads when the object is made.
 */
#include "commandline.h"
#include "commands.h"
#include "common/failure.h"
#include "common/stopsignals.h"

#include <cstdio>
#include <optional>
#include <QApplication>

namespace {

QStringList argumentsOf(int argc, char *argv[])
{
    // No application object exists yet to give its arguments(), so argv is decoded here in the
    // system's local encoding, program name included.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void print(const QString &text)
{
    // Standard output is for text the user asked for, while complain writes to standard error.
    // fputs adds no line end, so the caller supplies it, as the version case does.
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

} // namespace

// Projeto_Mev: the command line chooses the mode before any application object exists, so that
// --help, --version and the modes without a window need no display.
int main(int argc, char *argv[])
{
    const ParsedCommandLine parsed = parseCommandLine(argumentsOf(argc, argv));
    if (!parsed.error.isEmpty())
        return complain(parsed.error + QStringLiteral(" (veja bilhetador --help)"), 2);
    const CommandLine &commandLine = parsed.commandLine;
    // The modes that run until SIGTERM block it before the application object exists, since Qt
    // may start threads of its own there and every thread must be born with the signals blocked.
    std::optional<BlockedStopSignals> stopSignals;
    // In the other modes stopSignals stays empty, so it may be dereferenced in the Capture and Web
    // cases alone.
    if (commandLine.mode == CommandLine::Mode::Capture ||
        commandLine.mode == CommandLine::Mode::Web) {
        try {
            stopSignals.emplace();
        } catch (const Failure &error) {
            return complain(error.message(), 1);
        }
    }
    // Each case that makes an application object has its own block, so the object lives until the
    // mode's function has returned. There is no default, which lets a compiler warn of a Mode
    // without a case; such a mode would go on to open the window.
    switch (commandLine.mode) {
    case CommandLine::Mode::Help:
        print(helpText());
        return 0;
    case CommandLine::Mode::Version:
        print(versionText() + u'\n');
        return 0;
    case CommandLine::Mode::Capture: {
        QCoreApplication app(argc, argv);
        return runCapture(commandLine, *stopSignals);
    }
    case CommandLine::Mode::Replay: {
        QCoreApplication app(argc, argv);
        return runReplay(commandLine);
    }
    // The four import modes share one function, which gets the whole command line and so the mode
    // as well.
    case CommandLine::Mode::ImportUsers:
    case CommandLine::Mode::ImportExtensions:
    case CommandLine::Mode::ImportDepartments:
    case CommandLine::Mode::ImportParadox: {
        QCoreApplication app(argc, argv);
        return runImport(commandLine);
    }
    case CommandLine::Mode::ExportCsv: {
        QCoreApplication app(argc, argv);
        return runExportCsv(commandLine);
    }
    case CommandLine::Mode::ExportXlsx: {
        QCoreApplication app(argc, argv);
        return runExportXlsx(commandLine);
    }
    case CommandLine::Mode::WebUser: {
        QCoreApplication app(argc, argv);
        return runWebUser(commandLine);
    }
    case CommandLine::Mode::SendTestMail: {
        QCoreApplication app(argc, argv);
        return runSendTestMail(commandLine);
    }
    case CommandLine::Mode::SendTestWebhook: {
        QCoreApplication app(argc, argv);
        return runSendTestWebhook(commandLine);
    }
    case CommandLine::Mode::VerifyAudit: {
        QCoreApplication app(argc, argv);
        return runVerifyAudit(commandLine);
    }
    case CommandLine::Mode::Backup: {
        QCoreApplication app(argc, argv);
        return runBackup(commandLine);
    }
    case CommandLine::Mode::Purge: {
        QCoreApplication app(argc, argv);
        return runPurge(commandLine);
    }
    case CommandLine::Mode::Partition: {
        QCoreApplication app(argc, argv);
        return runPartition(commandLine);
    }
    case CommandLine::Mode::VerifyArchive: {
        QCoreApplication app(argc, argv);
        return runVerifyArchive(commandLine);
    }
    case CommandLine::Mode::CheckLayout: {
        QCoreApplication app(argc, argv);
        return runCheckLayout(commandLine);
    }
    case CommandLine::Mode::ListLayouts: {
        QCoreApplication app(argc, argv);
        return runListLayouts();
    }
    // As with the imports, runTariffs receives the command line with the mode in it.
    case CommandLine::Mode::ImportTariffs:
    case CommandLine::Mode::Classify:
    case CommandLine::Mode::Rerate: {
        QCoreApplication app(argc, argv);
        return runTariffs(commandLine);
    }
    case CommandLine::Mode::ReportPdf:
    case CommandLine::Mode::Web: {
        // A report needs fonts, not a display; the portal makes PDFs too.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Made after the variable is set, because Qt chooses its platform in this constructor. A
        // QT_QPA_PLATFORM given by the user wins over offscreen.
        QGuiApplication app(argc, argv);
        if (commandLine.mode == CommandLine::Mode::Web)
            return runWeb(commandLine, *stopSignals);
        return runReportPdf(commandLine);
    }
    case CommandLine::Mode::Chart:
    case CommandLine::Mode::MonthlyReports: {
        // A chart is drawn by widgets, offscreen when there is no display; the monthly reports
        // mail charts.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
            qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // When a display is announced the variable is left alone and Qt picks its usual platform,
        // whereas the report and portal modes go offscreen even then.
        QApplication app(argc, argv);
        return commandLine.mode == CommandLine::Mode::Chart ? runChart(commandLine)
                                                            : runMonthlyReports(commandLine);
    }
    // The one case that leaves the switch; the window's application object is made below.
    case CommandLine::Mode::Window:
        break;
    }
    QApplication app(argc, argv);
    // Registers the resources explicitly, which Qt needs when they are linked from a static
    // library, where the linker may otherwise drop them.
    Q_INIT_RESOURCE(resources);
    return runWindow(commandLine);
}
