/*
 * Writes a count with Brazilian grouping whatever the system's locale; 0 takes the plural.
 */
#include "common/countedtext.h"

#include <QLocale>

QString countedText(qint64 number, QStringView one, QStringView many)
{
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    return brazil.toString(number) + u' ' + (number == 1 || number == -1 ? one : many).toString();
}
