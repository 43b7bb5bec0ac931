#include "capture/capturecommand.h"

#include "capture/captureservice.h"
#include "common/failure.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>

bool isCaptureCommand(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--capture")) ||
           arguments.contains(QStringLiteral("--replay"));
}

int runCaptureCommand(const QStringList &arguments)
{
    const AppSettings settings =
        loadSettings(settingsFilePath(arguments), RegionalSettings::fromLocale(QLocale::system()));
    const qsizetype replay = arguments.indexOf(QStringLiteral("--replay"));
    if (replay < 0) {
        CaptureService service(settings);
        if (!service.start()) {
            std::fprintf(stderr, "bilhetador: não foi possível observar os sinais de parada\n");
            return 1;
        }
        return QCoreApplication::exec();
    }

    StreamNotifier notifier(stderr);
    if (replay + 1 >= arguments.size()) {
        notifier.notify(QStringLiteral("Diga o arquivo do diário: --replay ARQUIVO"));
        return 2;
    }
    const QString file = arguments.at(replay + 1);
    for (const QString &problem : settings.problems)
        notifier.notify(problem);
    CallStore store(settings.store);
    RawJournal journal(QDir(settings.dataDirectory).filePath(QStringLiteral("journal")));
    CapturePipeline pipeline(store, journal, notifier, settings.regional, settings.station);
    try {
        const qint64 lines = pipeline.replayFile(file);
        notifier.notify(QStringLiteral("%1 linhas de %2 gravadas.").arg(lines).arg(file));
    } catch (const Failure &error) {
        notifier.notify(error.message());
        return 1;
    }
    return 0;
}
