/*
 * Builds the capture chain, port to pipeline to journal and store, then leaves the work to the
 * event loop. Problems in the settings are reported and the run goes on, while a port that cannot
 * be opened ends it with status 1.
 */
#include "capture/capturepipeline.h"
#include "capture/comport.h"
#include "capture/streamnotifier.h"
#include "common/failure.h"
#include "config/appsettings.h"

#include <QCoreApplication>
#include <QDir>

// Captures from the configured port into the store until interrupted.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const AppSettings settings = loadSettings(settingsFilePath(app.arguments()),
                                              RegionalSettings::fromLocale(QLocale::system()));
    StreamNotifier notifier(stderr);
    for (const QString &problem : settings.problems)
        notifier.notify(problem);

    CallStore store(settings.store);
    RawJournal journal(QDir(settings.dataDirectory).filePath(QStringLiteral("journal")));
    CapturePipeline pipeline(store, journal, notifier, settings.regional, settings.station);
    ComPort port;
    // The pipeline is attached and running before the port opens, so the first data to arrive
    // already has a receiver. The port's settings are likewise applied before open.
    pipeline.attach(port);
    pipeline.start();

    port.applySettings(settings.port);
    try {
        port.open();
    } catch (const Failure &error) {
        notifier.notify(error.message());
        return 1;
    }
    notifier.notify(QStringLiteral("Capturando chamadas da porta %1 para o banco %2. "
                                   "Ctrl+C encerra.")
                        .arg(ComPort::deviceLocation(settings.port.port), store.location()));
    return app.exec();
}
