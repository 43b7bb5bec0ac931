// Capture speed: decoding alone (the classic record, and each built-in layout's sample records
// with and without what tells their direction), and the whole path into a committed SQLite store,
// the warnings looking at each stored call, from a pseudo-terminal and from a TCP exchange, the
// last also with webhooks posted to a slow receiver. The station's heartbeat beats meanwhile,
// every 100 ms instead of every 30 s, so that what it costs capture shows.
// Prints figures and their ratio to the targets; asserts nothing.
#include "capture/callwarnings.h"
#include "capture/capturenotifier.h"
#include "capture/capturepipeline.h"
#include "capture/stationheartbeat.h"
#include "input/network/networkinput.h"
#include "input/recordframer.h"
#include "input/serial/comport.h"
#include "pseudoterminal.h"
#include "record/layoutfile.h"
#include "record/tbilhete.h"
#include "record/windows1252.h"
#include "recordgenerator.h"
#include "store/departments.h"
#include "webhookreceiver.h"
#include "writeall.h"

#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
    std::printf("decoding: %d lines in %.3f s = %.0f lines/s (target 3000000: ratio %.2f)\n",
                kLines, seconds, perSecond, perSecond / 3e6);
    if (stored != kLines)
        std::printf("decoding: %lld lines did not decode\n", kLines - stored);
}

double linesPerSecond(const RecordLayout &layout, const QStringList &lines, bool mustDecode)
{
    const RegionalSettings regional;
    const QDate today = QDate::currentDate();
    constexpr int kLines = 200'000;
    qint64 calls = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kLines; ++i)
        calls += layout.decode(lines[i % lines.size()], regional, today).call.has_value();
    if (mustDecode && calls != kLines)
        std::printf("decoding: %lld lines did not decode\n", kLines - calls);
    return kLines / (timer.nsecsElapsed() / 1e9);
}

// What reading a call's direction, answer and ring time costs: each layout against itself
// without its [Calls] rules and per-direction fields.
void benchLayouts()
{
    for (const char *name :
         {"panasonic-smdr", "panasonic-kxtea", "avaya-ipoffice", "asterisk-csv"}) {
        const RecordLayout layout = loadLayout(QString::fromUtf8(name), QStringLiteral("/none"));
        QFile sample(QStringLiteral(BILHETADOR_SOURCE_DIR "/tests/core/layouts/%1.txt")
                         .arg(QString::fromUtf8(name)));
        sample.open(QIODevice::ReadOnly);
        QStringList lines;
        RecordFramer(layout.recordEnd)
            .feed(sample.readAll(), [&](const QByteArray &line, qsizetype, auto) {
                if (layout.decode(fromWindows1252(line), {}, QDate::currentDate()).call)
                    lines << fromWindows1252(line);
            });
        RecordLayout plain = layout;
        plain.directionRules.clear();
        plain.unanswered.clear();
        plain.directionFields = {};
        // The best of three runs each, taken in turns: this machine's speed wanders.
        double withRules = 0;
        double without = 0;
        for (int round = 0; round < 3; ++round) {
            withRules = std::max(withRules, linesPerSecond(layout, lines, round == 0));
            without = std::max(without, linesPerSecond(plain, lines, false));
        }
        std::printf("decoding %-16s %9.0f lines/s; without its direction rules %9.0f lines/s: "
                    "ratio %.2f (target at most 1.10)\n",
                    name, withRules, without, without / withRules);
    }
}

// Calls from the link to committed rows: the writer feeds the stream from another thread while
// the pipeline stores in this one.
void benchWholePath(const char *link, int calls, double target, CapturePipeline &pipeline,
                    const std::function<void(const QByteArray &)> &write)
{
    QByteArray stream;
    RecordGenerator generator(2);
    for (int i = 0; i < calls; ++i)
        stream += generator.line();

    qint64 stored = 0;
    int batches = 0;
    QElapsedTimer timer;
    const QMetaObject::Connection counting =
        QObject::connect(&pipeline, &CapturePipeline::callsStored, [&](const QList<qint64> &cods) {
            stored += cods.size();
            ++batches;
            if (stored >= calls)
                QCoreApplication::quit();
        });
    timer.start();
    std::thread writer([&] {
        for (qsizetype at = 0; at < stream.size(); at += 4096)
            write(stream.mid(at, 4096));
    });
    QTimer::singleShot(120'000, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    writer.join();
    QObject::disconnect(counting);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double perSecond = stored / seconds;
    std::printf("whole path from %s: %lld of %d calls stored in %.3f s, %d commits = %.0f calls/s "
                "(target %.0f: ratio %.2f; %.0f times the 9600-baud line's %.1f calls/s)\n",
                link, stored, calls, seconds, batches, perSecond, target, perSecond / target,
                perSecond / kLineRate, kLineRate);
}

struct Capture
{
    explicit Capture(WebhookSettings posting = {}) : webhook(std::move(posting))
    {
        QObject::connect(&pipeline, &CapturePipeline::callsStored, &warnings,
                         &CallWarnings::callsStored);
        Departments(store).save({QStringLiteral("Vendas"), {}, Money::fromCentavos(100'000'00)});
        pipeline.queueWebhooks(webhook.sendsCalls());
        QObject::connect(&heartbeat, &StationHeartbeat::stationsRead, [this] { ++beats; });
        heartbeat.start();
    }
    ~Capture() { std::printf("heartbeat: %d beats written meanwhile\n", beats); }

    WebhookSettings webhook;
    QTemporaryDir folder;
    StoreConfig config = [this] {
        StoreConfig sqlite;
        sqlite.database = folder.filePath(QStringLiteral("Mev.sqlite"));
        return sqlite;
    }();
    CallStore store{config};
    RawJournal journal{folder.filePath(QStringLiteral("journal"))};
    SilentNotifier notifier;
    CapturePipeline pipeline{store, journal, notifier, RegionalSettings(), QStringLiteral("bench")};
    // The warnings as capture runs them, every rule on: a department's budget checked a second
    // after calls arrive, each call against the fraud rules.
    AppSettings settings = [this] {
        AppSettings watched;
        watched.store = config;
        watched.fraud.burstCalls = 10;
        watched.fraud.prefixes = {QStringLiteral("0900")};
        watched.webhook = webhook;
        return watched;
    }();
    CallWarnings warnings{settings, store, notifier};
    StationHeartbeat heartbeat{settings, &pipeline, nullptr, notifier};
    int beats = 0;
};

void benchPseudoTerminal(int calls)
{
    Capture capture;
    PseudoTerminal terminal;
    ComPort port;
    capture.pipeline.attach(port);
    capture.pipeline.start();
    PortSettings settings;
    settings.port = terminal.path();
    port.applySettings(settings);
    port.open();
    benchWholePath("a pseudo-terminal", calls, 6000, capture.pipeline,
                   [&](const QByteArray &bytes) { terminal.write(bytes); });
}

// The exchange connects to Bilhetador's TCP server over loopback, as a call-record port would;
// with `webhook` set, each batch is posted too.
void benchTcp(int calls, const WebhookSettings &webhook = {}, const char *label = "TCP (loopback)")
{
    Capture capture(webhook);
    NetworkInput input{RecordEnd::cr()};
    capture.pipeline.attach(input);
    capture.pipeline.start();
    NetworkSettings settings;
    settings.role = NetworkSettings::Role::Server;
    settings.host = QStringLiteral("127.0.0.1");
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        settings.port = probe.serverPort();
    }
    input.applySettings(settings);
    input.open();
    const int exchange = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(settings.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(exchange, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::printf("whole path from TCP: could not connect\n");
        return;
    }
    benchWholePath(label, calls, 10'000, capture.pipeline,
                   [&](const QByteArray &bytes) { writeAll(exchange, bytes); });
    ::close(exchange);
}

// The same with webhooks on and a receiver that takes a second to answer each request: capture
// must not wait for it.
void benchTcpWithWebhooks(int calls)
{
    QTemporaryDir folder;
    const QString secret = folder.filePath(QStringLiteral("segredo"));
    QFile file(secret);
    file.open(QIODevice::WriteOnly);
    file.write("segredo");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.close();
    TestWebhookReceiver receiver(folder.filePath(QStringLiteral("pedidos")), secret,
                                 {QStringLiteral("--slow"), QStringLiteral("1")});
    WebhookSettings webhook;
    webhook.url = receiver.url();
    webhook.secretFile = secret;
    benchTcp(calls, webhook, "TCP with webhooks, receiver 1 s a request");
    std::printf("webhooks: the receiver got %lld requests meanwhile\n",
                qint64(receiver.requests().size()));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qputenv("BILHETADOR_TEST_MINUTE_MS", "200");
    const int calls = argc > 1 ? QByteArray(argv[1]).toInt() : 50'000;
    // A profiler looks at one part at a time: "capture_bench 5000 tcp".
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const auto runs = [&](const char *part) { return only.isEmpty() || only == part; };
    if (runs("decoding"))
        benchDecoding();
    if (runs("pty"))
        benchPseudoTerminal(calls);
    if (runs("tcp"))
        benchTcp(calls);
    if (runs("webhooks"))
        benchTcpWithWebhooks(calls);
    // After the whole path: the layouts' many short-lived strings otherwise slow its figures.
    if (runs("layouts"))
        benchLayouts();
    return 0;
}
