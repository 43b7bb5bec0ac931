#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// What a key's field offers in a list beside what may be typed by hand, by the key's path: the
// record layouts installed (the built-in ones and the NAME.conf files of `layoutDirectory`) and
// the serial ports present now.
QHash<QString, QStringList> offeredSettingsValues(const QString &layoutDirectory);
