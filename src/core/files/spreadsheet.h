#pragma once

#include "common/failure.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// Text for spreadsheets as Brazilian offices use them: fields separated by ';', quoted with '"'
// where they hold a ';', a quote or a line break (a quote doubled inside), one record a line.
struct SpreadsheetRow
{
    int line = 0; // where the record starts in the file, from 1
    QStringList fields;
};

// Reads UTF-8 with or without a BOM, or Windows-1252 when the bytes are not valid UTF-8; CR LF
// or LF line ends; blank lines skipped. Throws Failure for a quote left open, naming its line.
QList<SpreadsheetRow> readSpreadsheet(const QByteArray &bytes);

enum class SpreadsheetEncoding { Utf8WithBom, Windows1252 };
// One record as a line of text, its fields quoted where needed, CR LF at the end. A field a
// spreadsheet program would take for a formula (=, +, -, @, tab or CR first, and not a plain
// number) is written after a ', which reading takes off again.
QString spreadsheetLine(const QStringList &fields);
QByteArray writeSpreadsheet(const QList<QStringList> &rows,
                            SpreadsheetEncoding encoding = SpreadsheetEncoding::Utf8WithBom);

// A spreadsheet file to import: its rows after the header line, which must name `columns` (in
// any case). Throws Failure "Nada foi importado de FILE: reason" for a file that cannot be read,
// another header, or no rows.
QList<SpreadsheetRow> readImportFile(const QString &path, const QStringList &columns);
// The Failure for a bad row of an import file.
Failure importLineFailure(const QString &path, int line, const QString &reason);
