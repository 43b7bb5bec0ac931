#pragma once

#include "settings/settingskeys.h"
#include "settings/valueshape.h"

#include <QHash>
#include <QStringList>

// What the settings window needs of the table of keys: how each value looks, by the function
// that reads it, and what the reader says of values as they are typed.

ValueShape valueShape(const SettingsKey &key);
// The key's label, or the first words of its meaning when it has none.
QString keyLabel(const SettingsKey &key);

struct TypedCheck
{
    QHash<QString, QStringList> byKey; // "Group/key" → what is wrong with its value
    QStringList together;              // what the values say together ("Informe a porta TCP")
};

// Every key read from `typed` ("Group/key" → the text; a key missing is absent), in the order
// they are read, so that a key sees the values read before it.
TypedCheck checkTyped(const QHash<QString, QString> &typed);
