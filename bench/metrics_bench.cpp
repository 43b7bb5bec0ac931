// A scrape of /metrics on the ten-million-call store (SQLite, or PostgreSQL with
// BILHETADOR_TEST_DRIVER=QPSQL): the server time of the answer, against what a monitoring system
// scraping every 15 s may spend. Prints figures and their ratio to the target; asserts nothing.
#include "benchportal.h"
#include "portal.h"

#include <QGuiApplication>

using namespace benchstore;

namespace {

constexpr double kScrapeTargetMs = 100;

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    AppSettings settings = benchportal::portalOnBenchStore(folder);
    settings.web.metrics = true;
    try {
        Portal portal(settings, false);
        HttpRequest asked;
        asked.method = QStringLiteral("GET");
        asked.path = QStringLiteral("/metrics");
        asked.host = benchportal::kBenchHost;
        asked.peer = QStringLiteral("127.0.0.1");
        HttpResponse answer;
        // The first adds up every day's calls per station; the next ones only the last two days.
        const double first = median([&] {
            Portal fresh(settings, false);
            answer = fresh.handle(asked);
        });
        const double ms = median([&] { answer = portal.handle(asked); });
        if (answer.status != 200)
            throw Failure(QStringLiteral("/metrics respondeu %1").arg(answer.status));
        std::printf("/metrics (%lld bytes, server time)\n", qint64(answer.body.size()));
        report("the first scrape of a portal", first, kScrapeTargetMs);
        report("one scrape after it", ms, kScrapeTargetMs);
    } catch (const Failure &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
