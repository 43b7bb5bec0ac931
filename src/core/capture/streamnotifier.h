#pragma once

#include "capture/capturenotifier.h"

#include <cstdio>

// Writes each message on a line of its own, after the date and time, to a stream such as stderr.
class StreamNotifier : public CaptureNotifier
{
public:
    explicit StreamNotifier(std::FILE *stream) : m_stream(stream) {}
    void notify(const QString &message) override;
    void rejected(const QString &notice, const QString &line, const QString &reason) override;

private:
    std::FILE *m_stream;
};
