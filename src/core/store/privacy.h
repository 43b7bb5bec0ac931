#pragma once

#include <QString>

// A dialled number as the query window, exports and reports show it: the last `hiddenDigits`
// characters replaced by '*' (call records are personal data). The store keeps it whole.
inline QString maskedNumber(const QString &number, int hiddenDigits)
{
    if (hiddenDigits <= 0 || number.isEmpty())
        return number;
    const qsizetype hidden = std::min<qsizetype>(hiddenDigits, number.size());
    return number.left(number.size() - hidden) + QString(hidden, u'*');
}
