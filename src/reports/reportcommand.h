#pragma once

#include <QStringList>

// bilhetador --report-pdf FILE (--senha CODE | --ramal RAMAL | --geral) --inicio YYYY-MM-DD
// --fim YYYY-MM-DD [--config FILE]: writes the report as a PDF, without any window. Returns the
// exit status: 0 done, 2 a bad argument, 1 a store that cannot be read or a file that cannot be
// written; says why on standard error.
bool isReportCommand(const QStringList &arguments);
int runReportCommand(const QStringList &arguments);
