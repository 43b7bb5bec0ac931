#include "commands.h"

#include "capture/captureservice.h"
#include "capture/journalreplay.h"
#include "capture/streamnotifier.h"
#include "common/failure.h"
#include "record/layoutfile.h"

#include <cstdio>
#include <QCoreApplication>

namespace {

// The libraries' own messages reach the service's log with the time, as the program's do.
void timestampedMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    StreamNotifier(stderr).notify(message);
}

} // namespace

int runCapture(const CommandLine &commandLine, const BlockedStopSignals &stopSignals)
{
    // The session tells the settings' problems itself, with the time.
    const auto settings = commandSettings(commandLine, false);
    if (!settings)
        return 2;
    qInstallMessageHandler(timestampedMessage);
    CaptureService service(*settings, stopSignals);
    if (!service.start())
        return service.refusedSettings() ? 2 : 1;
    return QCoreApplication::exec();
}

int runReplay(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    qInstallMessageHandler(timestampedMessage);
    StreamNotifier notifier(stderr);
    RecordLayout layout;
    try {
        layout = settings->input.recordLayout(settings->layoutDirectory);
    } catch (const Failure &error) {
        notifier.notify(error.message());
        return 2;
    }
    CallStore store(settings->store);
    RawJournal journal(settings->journalDirectory());
    try {
        const ReplayOutcome outcome = replayJournalFile(
            commandLine.replayFile, store, journal, LineDecoder(layout, settings->regional),
            settings->station, settings->webhook.sendsCalls());
        notifier.notify(outcome.summary(commandLine.replayFile));
    } catch (const Failure &error) {
        notifier.notify(error.message());
        return 1;
    }
    return 0;
}
