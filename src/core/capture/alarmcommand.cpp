#include "capture/alarmcommand.h"

#include "capture/capturenotifier.h"

#include <QProcess>

void runAlarmCommand(const QString &command, const QString &message, CaptureNotifier &notifier)
{
    if (command.isEmpty())
        return;
    // No shell: the message is one argument, whatever it holds.
    if (!QProcess::startDetached(command, {message}))
        notifier.notify(
            QStringLiteral("Não foi possível executar o comando do alarme %1.").arg(command));
}
