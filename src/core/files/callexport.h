#pragma once

#include "files/spreadsheet.h"
#include "store/callquery.h"

#include <functional>

class QIODevice;

// The export's columns: the query's, then those later versions added.
QStringList callExportHeader();
// A call's fields in those columns, as the CSV writes them.
QStringList callExportFields(const QueriedCall &queried);

// The calls a query selects as a spreadsheet file, in time order: a header line with the
// columns' names, dates dd/mm/yyyy, costs with a decimal comma, dialled numbers masked as the
// store's privacy setting says. Written whole or not at all; returns how many calls. Throws
// Failure.
qint64 exportCallsCsv(CallQuery &query, const QString &path, SpreadsheetEncoding encoding);
// The same onto an open device, each call's Cod handed to `written` as its line is written.
// Throws Failure naming `what` when the device refuses a write.
qint64 writeCallsCsv(CallQuery &query, QIODevice &device, SpreadsheetEncoding encoding,
                     const QString &what, const std::function<void(qint64 cod)> &written = {});
