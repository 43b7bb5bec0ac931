/*
 * Keeps each notified message in order, for tests to inspect.
 */
#pragma once

#include "capture/capturenotifier.h"

#include <QStringList>

struct RecordingNotifier : CaptureNotifier
{
    QStringList messages;
    void notify(const QString &message) override { messages << message; }
};
