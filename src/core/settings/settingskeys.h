#pragma once

#include "settings/appsettings.h"

#include <functional>
#include <QList>
#include <QString>

class SettingsReader;

// One key of the settings file: where it is, what it holds when absent, what it means (as the
// settings window says it) and how it is read. The README's settings table lists the same keys
// (a test holds them together).
struct SettingsKey
{
    QString group;
    QString key;
    QString defaultValue; // as the file would write it; empty: none
    QString meaning;
    std::function<void(SettingsReader &, const QString &path, AppSettings &)> read;

    QString path() const { return group + u'/' + key; }
};

// Every key, in the order they are read: a key may depend on one read before it.
const QList<SettingsKey> &settingsKeys();

// The [Web] group's, in a file of their own.
QList<SettingsKey> webSettingsKeys();
// [Web] ldap…: the directory people log in with.
QList<SettingsKey> directorySettingsKeys();
