// Capture speed: decoding alone, and the whole path from a pseudo-terminal into a committed
// SQLite store. Prints figures and their ratio to the targets; asserts nothing.
#include "capture/capturenotifier.h"
#include "capture/capturepipeline.h"
#include "pseudoterminal.h"
#include "record/tbilhete.h"
#include "record/windows1252.h"
#include "recordgenerator.h"
#include "serial/comport.h"

#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <thread>

namespace {

constexpr double kLineRate = 9600.0 / 10.0 / 66.0; // 10 bits a character, 66 characters a call

struct SilentNotifier : CaptureNotifier
{
    int count = 0;
    void notify(const QString &) override { ++count; }
};

void benchDecoding()
{
    RecordGenerator generator(1);
    QList<QByteArray> lines;
    for (int i = 0; i < 10'000; ++i)
        lines << generator.record();
    const RegionalSettings regional;
    const QDate today = QDate::currentDate();
    constexpr int kLines = 2'000'000;
    qint64 stored = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kLines; ++i) {
        const DecodedLine decoded =
            decodeCallRecord(fromWindows1252(lines[i % lines.size()]), regional, today);
        stored += decoded.call.has_value();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double perSecond = kLines / seconds;
    std::printf("decoding: %d lines in %.3f s = %.0f lines/s (target 2000000: ratio %.2f)\n",
                kLines, seconds, perSecond, perSecond / 2e6);
    if (stored != kLines)
        std::printf("decoding: %lld lines did not decode\n", kLines - stored);
}

void benchWholePath(int calls)
{
    QTemporaryDir folder;
    StoreConfig config;
    config.database = folder.filePath(QStringLiteral("Mev.sqlite"));
    CallStore store(config);
    RawJournal journal(folder.filePath(QStringLiteral("journal")));
    SilentNotifier notifier;
    CapturePipeline pipeline(store, journal, notifier, RegionalSettings(), QStringLiteral("bench"));
    PseudoTerminal terminal;
    ComPort port;
    pipeline.attach(port);
    pipeline.start();
    PortSettings settings;
    settings.port = terminal.path();
    port.applySettings(settings);
    port.open();

    QByteArray stream;
    RecordGenerator generator(2);
    for (int i = 0; i < calls; ++i)
        stream += generator.line();

    qint64 stored = 0;
    int batches = 0;
    QElapsedTimer timer;
    QObject::connect(&pipeline, &CapturePipeline::callsStored, [&](const QList<qint64> &cods) {
        stored += cods.size();
        ++batches;
        if (stored >= calls)
            QCoreApplication::quit();
    });
    timer.start();
    std::thread writer([&] {
        for (qsizetype at = 0; at < stream.size(); at += 4096)
            terminal.write(stream.mid(at, 4096));
    });
    QTimer::singleShot(120'000, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    writer.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double perSecond = stored / seconds;
    std::printf("whole path: %lld of %d calls stored in %.3f s, %d commits = %.0f calls/s "
                "(target 5000: ratio %.2f; %.0f times the 9600-baud line's %.1f calls/s)\n",
                stored, calls, seconds, batches, perSecond, perSecond / 5000.0,
                perSecond / kLineRate, kLineRate);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    benchDecoding();
    benchWholePath(argc > 1 ? QByteArray(argv[1]).toInt() : 50'000);
    return 0;
}
