#include "commands.h"

#include "capture/captureservice.h"
#include "common/failure.h"

#include <cstdio>
#include <QCoreApplication>

int runCapture(const CommandLine &commandLine)
{
    CaptureService service(settingsOf(commandLine));
    if (!service.start())
        return complain(QStringLiteral("não foi possível observar os sinais de parada"), 1);
    return QCoreApplication::exec();
}

int runReplay(const CommandLine &commandLine)
{
    const AppSettings settings = settingsOf(commandLine);
    StreamNotifier notifier(stderr);
    for (const QString &problem : settings.problems)
        notifier.notify(problem);
    CallStore store(settings.store);
    RawJournal journal(settings.journalDirectory());
    CapturePipeline pipeline(store, journal, notifier, settings.regional, settings.station);
    const QString &file = commandLine.replayFile;
    try {
        const qint64 lines = pipeline.replayFile(file);
        notifier.notify(QStringLiteral("%1 linhas de %2 gravadas.").arg(lines).arg(file));
    } catch (const Failure &error) {
        notifier.notify(error.message());
        return 1;
    }
    return 0;
}
