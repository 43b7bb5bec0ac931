#pragma once

#include "common/failure.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

class QIODevice;

// Text for spreadsheets as Brazilian offices use them: fields separated by ';', quoted with '"'
// where they hold a ';', a quote or a line break (a quote doubled inside), one record a line.
struct SpreadsheetRow
{
    int line = 0; // where the record starts in the file, from 1
    QStringList fields;
};

// Reads records a line at a time, so a file of any size takes the memory of one record: UTF-8
// with or without a BOM, or Windows-1252 (the first line that is not plain ASCII tells which);
// CR LF or LF line ends; blank lines skipped. Throws Failure naming the line for a quote left
// open and for a line in the other encoding.
class SpreadsheetReader
{
public:
    explicit SpreadsheetReader(QIODevice &device) : m_device(device) {}

    // The next record, or nothing at the end.
    std::optional<SpreadsheetRow> next();

private:
    std::optional<QString> nextLine();

    QIODevice &m_device;
    int m_line = 0;
    std::optional<bool> m_utf8;
};

// The whole of a text held in memory.
QList<SpreadsheetRow> readSpreadsheet(const QByteArray &bytes);

enum class SpreadsheetEncoding { Utf8WithBom, Windows1252 };
// One record as a line of text, its fields quoted where needed, CR LF at the end. A field a
// spreadsheet program would take for a formula (=, +, -, @, tab or CR first, and not a plain
// number) is written after a ', which reading takes off again.
QString spreadsheetLine(const QStringList &fields);
QByteArray writeSpreadsheet(const QList<QStringList> &rows,
                            SpreadsheetEncoding encoding = SpreadsheetEncoding::Utf8WithBom);

// A spreadsheet file to import, read a row at a time after its header line, which must name
// `columns` (in any case). Every fault throws Failure "Nada foi importado de FILE: reason": a
// file that cannot be read, another header, no rows, a bad line.
class ImportFile
{
public:
    ImportFile(const QString &path, const QStringList &columns);
    ~ImportFile();

    // The next row, or nothing after the last.
    std::optional<SpreadsheetRow> next();
    // The Failure for a bad row.
    Failure lineFailure(int line, const QString &reason) const;

private:
    QString m_path;
    QFile m_file;
    std::unique_ptr<SpreadsheetReader> m_reader;
    bool m_anyRow = false;
};
