#pragma once

#include "call/quotedtext.h"

#include <QString>

// Where the capture path tells the operator what happened. An implementation must return at
// once: capture goes on while the operator reads.
class CaptureNotifier
{
public:
    virtual ~CaptureNotifier() = default;
    virtual void notify(const QString &message) = 0;
    // A received line kept as rejected: `notice` is what the window has always shown; a log
    // may say more.
    virtual void rejected(const QString &notice, const QString &line, const QString &reason)
    {
        Q_UNUSED(line);
        Q_UNUSED(reason);
        notify(notice);
    }
};
