#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The exchange writes 8-bit text in Windows-1252: each byte is one character.
QString fromWindows1252(QByteArrayView bytes);
// The other way: a character Windows-1252 has not becomes '?'.
QByteArray toWindows1252(QStringView text);
