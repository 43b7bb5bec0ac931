/*
 * Loads the settings for the commands and writes their messages to stderr. When commandSettings()
 * returns nothing it has already said why, so its callers just return 2.
 */
#include "commands.h"

#include <cstdio>
#include <QLocale>

AppSettings settingsOf(const CommandLine &commandLine)
{
    // Tells loadSettings() whether the user chose the file, by option or by environment variable,
    // or it is the default path.
    const bool named =
        !commandLine.configFile.isEmpty() || !qEnvironmentVariableIsEmpty("BILHETADOR_CONFIG");
    return loadSettings(settingsFilePath(commandLine.configFile),
                        RegionalSettings::fromLocale(QLocale::system()), named);
}

std::optional<AppSettings> commandSettings(const CommandLine &commandLine, bool sayProblems)
{
    AppSettings settings = settingsOf(commandLine);
    if (!settings.unreadable.isEmpty()) {
        complain(settings.unreadable, 2);
        return std::nullopt;
    }
    if (sayProblems) {
        // These are warnings: status 0 is dropped and the settings are still returned.
        for (const QString &problem : std::as_const(settings.problems))
            complain(problem, 0);
    }
    return settings;
}

int complain(const QString &message, int status)
{
    std::fprintf(stderr, "bilhetador: %s\n", message.toLocal8Bit().constData());
    return status;
}
