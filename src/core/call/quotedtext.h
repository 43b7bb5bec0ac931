#pragma once

#include <QString>

// A text as a message quotes it: whole when short, else its start and its length, so that a
// line or a value of megabytes makes no message of megabytes.
inline QString quotedText(const QString &text, qsizetype shown = 200)
{
    if (text.size() <= shown)
        return u'"' + text + u'"';
    return QStringLiteral("\"%1...\" (%2 caracteres)").arg(text.left(shown)).arg(text.size());
}
