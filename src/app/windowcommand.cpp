#include "commands.h"

#include "capture/capturesession.h"
#include "capture/streamnotifier.h"
#include "firststeps.h"
#include "frm_blt.h"
#include "imp_por_senha.h"
#include "look.h"
#include "noticebox.h"
#include "qtportuguese.h"
#include "sessionalerts.h"
#include "showerror.h"

#include <QApplication>

int runWindow(const CommandLine &commandLine)
{
    QApplication::setQuitOnLastWindowClosed(false);
    installQtPortuguese(*qApp);
    QApplication::setFont(interfaceFont());
    AppSettings settings = settingsOf(commandLine);
    if (!settings.unreadable.isEmpty()) {
        // Started from the desktop menu, nobody reads standard error.
        showError(nullptr, settings.unreadable);
        return complain(settings.unreadable, 2);
    }
    if (FirstSteps::isFirstStart(settings)) {
        FirstSteps firstSteps(settings);
        // Left unanswered, nothing is made (no store either), so the next start comes back here.
        if (firstSteps.exec() != QDialog::Accepted)
            return 0;
        settings = settingsOf(commandLine);
    }

    // Each object is handed what it needs when it is made, and goes before what it uses.
    NoticeBox notices(nullptr);
    StreamNotifier log(stderr);
    SessionAlerts alerts(notices, log);
    CaptureSession session(settings, alerts);
    TFrmImporSenha reportForm(session.store(), settings.regional);
    TFrm_Blt mainWindow(session, reportForm, settings.regional, settings.store, settings.filePath,
                        alerts);
    QObject::connect(&mainWindow, &TFrm_Blt::closed, qApp, &QCoreApplication::quit);
    mainWindow.show();
    session.start();
    const int status = QApplication::exec();
    return session.stop() ? status : 1;
}
