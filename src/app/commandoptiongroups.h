#pragma once

#include "commandoptions.h"

// The table of options in slices, each in the order --help lists them: commandoptions.cpp puts
// them together. The options about the calls are in calloptions.cpp, the rest in
// adminoptions.cpp.
namespace OptionGroups {

inline const QString kDate = QStringLiteral("AAAA-MM-DD");
inline const QString kFile = QStringLiteral("ARQUIVO");

QList<CommandOption> captureOptions();
QList<CommandOption> reportOptions();
QList<CommandOption> importOptions();
QList<CommandOption> tariffOptions();
QList<CommandOption> layoutOptions();
QList<CommandOption> exportOptions();
QList<CommandOption> portalOptions();
QList<CommandOption> storeOptions();
QList<CommandOption> generalOptions();

} // namespace OptionGroups
