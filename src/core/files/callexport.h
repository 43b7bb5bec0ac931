#pragma once

#include "files/spreadsheet.h"
#include "store/callquery.h"

// The calls a query selects as a spreadsheet file, in time order: a header line with the
// columns' names, dates dd/mm/yyyy, costs with a decimal comma, dialled numbers masked as the
// store's privacy setting says. Written whole or not at all; returns how many calls. Throws
// Failure.
qint64 exportCallsCsv(CallQuery &query, const QString &path, SpreadsheetEncoding encoding);
