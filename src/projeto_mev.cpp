#include "capture/capturecommand.h"
#include "capture/capturesession.h"
#include "capture/frm_blt.h"
#include "common/showerror.h"
#include "config/appsettings.h"
#include "reports/imp_por_senha.h"
#include "reports/printpreview.h"
#include "reports/relgeral.h"
#include "reports/reportcommand.h"

#include <QApplication>

namespace {

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

// Projeto_Mev: the main window, then the report selection dialog and the report form, hidden;
// then the event loop until the main window closes.
int main(int argc, char *argv[])
{
    const QStringList arguments = argumentsOf(argc, argv);
    if (isCaptureCommand(arguments)) {
        QCoreApplication app(argc, argv);
        return runCaptureCommand(QCoreApplication::arguments());
    }
    if (isReportCommand(arguments)) {
        // A report needs fonts, not a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return runReportCommand(QGuiApplication::arguments());
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The desktop's sans font at the size the windows were laid out for.
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
    const AppSettings settings = loadSettings(settingsFilePath(app.arguments()),
                                              RegionalSettings::fromLocale(QLocale::system()));

    TFrm_Blt mainWindow(settings.regional);
    TFrnrelGeral reportDialog(&mainWindow);
    mainWindow.setReportDialog(&reportDialog);

    CaptureSession session(settings, mainWindow.notifier());
    TFrmImporSenha reportForm(session.store(), settings.regional);
    reportDialog.setReportForm(&reportForm);
    mainWindow.attach(session);
    QObject::connect(&mainWindow, &TFrm_Blt::closed, &app, &QCoreApplication::quit);
    mainWindow.show();
    session.start();
    const int status = app.exec();
    // Previews still open read from the store: they go before it does.
    qDeleteAll(mainWindow.findChildren<PrintPreviewWindow *>());
    return status;
}
