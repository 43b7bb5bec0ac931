#pragma once

#include <QString>

// Where the capture path tells the operator what happened. An implementation must return at
// once: capture goes on while the operator reads.
class CaptureNotifier
{
public:
    virtual ~CaptureNotifier() = default;
    virtual void notify(const QString &message) = 0;
};
