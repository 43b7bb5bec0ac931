#pragma once

#include "call/callrow.h"
#include "store/directory.h"

#include <functional>
#include <QList>
#include <QString>

// Paradox tables as an older installation left them, written with pxlib's own writer: text in
// code page 1252, dates and times as Paradox keeps them, a call without a date left empty.
void writeParadoxUsers(const QString &path, const QList<DirectoryEntry> &users);
void writeParadoxCalls(const QString &path, const QList<CallRow> &calls);
// The same for many calls made one at a time.
void writeParadoxCalls(const QString &path, int count, const std::function<CallRow(int)> &call);
