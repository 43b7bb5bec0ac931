#pragma once

#include <QByteArrayView>
#include <QString>

// The exchange writes 8-bit text in Windows-1252: each byte is one character.
QString fromWindows1252(QByteArrayView bytes);
