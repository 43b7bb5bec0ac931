#include "commandoptions.h"

#include "commandoptiongroups.h"

#include <QStringList>

namespace {

QList<CommandOption> makeOptions()
{
    using namespace OptionGroups;
    return captureOptions() + reportOptions() + importOptions() + tariffOptions() +
           layoutOptions() + exportOptions() + portalOptions() + storeOptions() + generalOptions();
}

} // namespace

const QList<CommandOption> &commandOptions()
{
    static const QList<CommandOption> options = makeOptions();
    return options;
}

const CommandOption &commandOption(const QString &name)
{
    for (const CommandOption &option : commandOptions()) {
        if (option.name == name)
            return option;
    }
    Q_UNREACHABLE();
}

QString modeOptionNames(const QList<CommandLine::Mode> &modes)
{
    QStringList names;
    for (const CommandOption &option : commandOptions()) {
        if (option.chooses && modes.contains(*option.chooses))
            names << QStringLiteral("--") + option.name;
    }
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" ou ") + last;
}

QString optionsHelp(bool general)
{
    // A mode's own options are indented under it; the text starts at a column of its own.
    constexpr int kTextColumn = 31;
    QString text;
    for (const CommandOption &option : commandOptions()) {
        const bool isGeneral = !option.chooses && option.takenBy.isEmpty();
        if (isGeneral != general)
            continue;
        if (!option.heading.isEmpty())
            text += QStringLiteral("    ") + option.heading + u'\n';
        QString usage = option.shownAs;
        if (usage.isEmpty()) {
            usage = QStringLiteral("--") + option.name;
            if (!option.valueName.isEmpty())
                usage += u' ' + option.valueName;
            if (!option.shortName.isEmpty())
                usage = QStringLiteral("-%1, %2").arg(option.shortName, usage);
        }
        QString line = QString(2 + 4 * option.depth, u' ') + usage;
        const QStringList helpLines = option.help.split(u'\n');
        for (const QString &helpLine : helpLines) {
            if (line.size() + 2 > kTextColumn) {
                text += line + u'\n';
                line.clear();
            }
            text += line.leftJustified(kTextColumn) + helpLine + u'\n';
            line.clear();
        }
    }
    return text;
}
