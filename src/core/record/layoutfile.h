#pragma once

#include "record/recordlayout.h"

// Record layout files: INI text with a [Layout] group (format, separator, recordEnd, length,
// ignore1, ignore2, ...) and a [Fields] group (one key per column of the calls table,
// "START,LENGTH" or "COLUMN", then a format after a comma for dates, times and durations).

// Reads a layout from its text; `origin` names it in messages. Throws Failure naming the origin,
// the line and the key of the first fault.
RecordLayout parseLayout(const QString &text, const QString &name, const QString &origin);

// The layout called `name`: a file NAME.conf in `directory`, else a built-in one; a name with a
// '/' is the path of a layout file. Throws Failure.
RecordLayout loadLayout(const QString &name, const QString &directory);

// The names of the layouts that come with the program, the default first.
QStringList builtInLayoutNames();
// The names `loadLayout` finds without a path: the built-in ones, then the NAME.conf files of
// `directory` that are not built-in ones' names.
QStringList installedLayoutNames(const QString &directory);
// Every built-in layout, the classic one first.
QList<RecordLayout> builtInLayouts();
