#pragma once

#include "settings/appsettings.h"

#include <functional>
#include <QList>
#include <QString>

class SettingsReader;

// What a value names, beyond what reading it tells (a number's limits and a choice's spellings
// come from `read`): the settings window offers a chooser for it.
enum class ValueKind {
    AsRead,
    File,
    Folder,
    PasswordFile, // readable by its owner only
    Program,
};

// One key of the settings file: where it is, what it holds when absent, what it means (as the
// settings window says it) and how it is read. The settings table of the manual
// (docs/manual/configuracoes.md) lists the same keys (a test holds them together).
struct SettingsKey
{
    QString group;
    QString key;
    QString defaultValue; // as the file would write it; empty: none
    QString meaning;
    std::function<void(SettingsReader &, const QString &path, AppSettings &)> read;
    QString label = {}; // as the settings window names it; empty: from its meaning
    ValueKind kind = ValueKind::AsRead;

    QString path() const { return group + u'/' + key; }
};

// Every key, in the order they are read: a key may depend on one read before it.
const QList<SettingsKey> &settingsKeys();

// The [Web] group's, in a file of their own.
QList<SettingsKey> webSettingsKeys();
// [Web] ldap…: the directory people log in with.
QList<SettingsKey> directorySettingsKeys();
// [Alarm], [Reports], [Mail], [Webhook] and [Fraud]: what warns, reports and tells other systems.
QList<SettingsKey> alertSettingsKeys();

// A longer "prefix" (exit digits, a suspicious number's start) is a whole number, or a typing
// error.
inline constexpr qsizetype kMaxPrefixDigits = 20;
