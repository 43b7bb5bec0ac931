#pragma once

#include "store/callquery.h"

#include <QByteArray>
#include <QString>

// The calls a query selects as an Excel workbook (.xlsx), the rows and columns of the CSV
// export, typed: dates as dates, times and durations as times, costs in reais
// ("R$ 1.234,56" where Excel speaks Portuguese), numbers as numbers and every other field as
// text, a formula's look included. The header stays in view; a last row adds up the durations
// and the costs. Throws Failure.
class CallWorkbook
{
public:
    // A sheet holds 1,048,576 rows: the header and the totals take two.
    static constexpr qint64 kLargestCalls = 1'048'576 - 2;

    // Written whole or not at all: beside the target, then put in its place (a device or a pipe
    // is written directly). Returns how many calls.
    static qint64 save(CallQuery &query, const QString &path);
    // The workbook's bytes, for a download.
    static QByteArray bytes(CallQuery &query, qint64 &calls);

private:
    // Writes the workbook at `path`, a file of its own, with the work files beside it.
    static qint64 write(CallQuery &query, const QString &path, const QString &target);
};
