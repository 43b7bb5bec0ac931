#pragma once

#include <QStringList>

// bilhetador --capture [--config FILE]: the capture path without any window, until SIGTERM.
// bilhetador --replay FILE [--config FILE]: stores what a raw journal file holds beyond what the
// store already has from it, then ends.
bool isCaptureCommand(const QStringList &arguments);
int runCaptureCommand(const QStringList &arguments);
