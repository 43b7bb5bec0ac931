#include "commands.h"

#include <cstdio>
#include <QLocale>

AppSettings settingsOf(const CommandLine &commandLine)
{
    const bool named =
        !commandLine.configFile.isEmpty() || !qEnvironmentVariableIsEmpty("BILHETADOR_CONFIG");
    return loadSettings(settingsFilePath(commandLine.configFile),
                        RegionalSettings::fromLocale(QLocale::system()), named);
}

int complain(const QString &message, int status)
{
    std::fprintf(stderr, "bilhetador: %s\n", message.toLocal8Bit().constData());
    return status;
}
