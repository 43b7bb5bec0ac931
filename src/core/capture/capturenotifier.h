#pragma once

#include <QString>

// A received line as a log quotes it: whole when short, else its start and its length (the
// whole of it is in Rejeitados).
inline QString quotedForLog(const QString &line)
{
    constexpr qsizetype kQuoted = 200;
    if (line.size() <= kQuoted)
        return u'"' + line + u'"';
    return QStringLiteral("\"%1...\" (%2 caracteres)").arg(line.left(kQuoted)).arg(line.size());
}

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
