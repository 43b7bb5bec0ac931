#include "commands.h"

#include "capture/capturesession.h"
#include "firststeps.h"
#include "frm_blt.h"
#include "imp_por_senha.h"
#include "look.h"
#include "noticebox.h"
#include "showerror.h"

#include <QApplication>

int runWindow(const CommandLine &commandLine)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(interfaceFont());
    AppSettings settings = settingsOf(commandLine);
    if (!settings.unreadable.isEmpty()) {
        // Started from the desktop menu, nobody reads standard error.
        showError(nullptr, settings.unreadable);
        return complain(settings.unreadable, 2);
    }
    if (FirstSteps::isFirstStart(settings)) {
        FirstSteps firstSteps(settings);
        if (firstSteps.exec() == QDialog::Accepted)
            settings = settingsOf(commandLine);
    }

    // Each object is handed what it needs when it is made, and goes before what it uses.
    NoticeBox notices(nullptr);
    CaptureSession session(settings, notices);
    TFrmImporSenha reportForm(session.store(), settings.regional);
    TFrm_Blt mainWindow(session, reportForm, settings.regional, settings.store, settings.filePath);
    QObject::connect(&mainWindow, &TFrm_Blt::closed, qApp, &QCoreApplication::quit);
    mainWindow.show();
    session.start();
    const int status = QApplication::exec();
    return session.stop() ? status : 1;
}
