#pragma once

#include <QString>

class CaptureNotifier;

// Runs the settings' alarm command with the message as its one argument, without a shell, and
// does not wait for it; says so to the notifier when it cannot be started. Nothing when the
// command is empty.
void runAlarmCommand(const QString &command, const QString &message, CaptureNotifier &notifier);
