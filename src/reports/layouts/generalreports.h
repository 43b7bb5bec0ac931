#pragma once

#include "engine/reportlayout.h"
#include "regional/regionalsettings.h"
#include "store/directory.h"

#include <QDate>

// The two reports beyond the calls-by-code one, in its style: A4 portrait, a heading with the
// period, the column titles on the first page, a line per call, and at the end the number of
// calls and the sum of the durations that read as times.
// The extension's name and department head the report when Ramais has them.
ReportLayout relatorioPorRamalLayout(QDate inicio, QDate fim, const DirectoryEntry &ramal,
                                     const RegionalSettings &regional);
ReportLayout relatorioGeralLayout(QDate inicio, QDate fim, const RegionalSettings &regional);
// The general report's columns for the calls a query selects, the filter under the period.
ReportLayout consultaLayout(QDate inicio, QDate fim, const QString &filter,
                            const RegionalSettings &regional);

// What the calls of a period cost: a line per user, most expensive first; or per department,
// with a line per user under each. Totals of calls, duration and cost at the end.
ReportLayout custosPorUsuarioLayout(QDate inicio, QDate fim, const RegionalSettings &regional);
ReportLayout custosPorSetorLayout(QDate inicio, QDate fim, const RegionalSettings &regional);
