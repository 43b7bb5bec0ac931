#pragma once

#include "commandline.h"

#include <optional>
#include <QList>
#include <QString>

// One option of the command line: everything parsing, its errors and --help say of it.
struct CommandOption
{
    QString name;      // the long name, without the dashes
    QString shortName; // one letter, or empty
    QString valueName; // empty: the option takes no value
    QString help;      // lines of the help text; "\n" starts another
    // The mode this option chooses, if it chooses one.
    std::optional<CommandLine::Mode> chooses;
    // The modes that take this option; empty: every mode.
    QList<CommandLine::Mode> takenBy;
    int depth = 0;   // in --help: 0 a mode or a general option, 1 one of the mode above
    QString heading; // a line --help prints before this option
    QString shownAs; // how --help writes the option when it is not --name VALUE
};

// Every option, in the order --help lists them.
const QList<CommandOption> &commandOptions();
const CommandOption &commandOption(const QString &name);
// "--a", "--a ou --b", "--a, --b ou --c": the options that choose these modes.
QString modeOptionNames(const QList<CommandLine::Mode> &modes);
// The option lines of --help.
QString optionsHelp(bool general);
