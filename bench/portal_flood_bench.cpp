// The web portal over HTTP with 50 sessions browsing at once, half of them administrators and
// half one department's managers, first alone, then while a thousand idle connections from 50
// addresses are held open against the server and reopened as soon as it closes them: the 95th
// percentile of the answers, counting the time a page waits for room, and how many never got
// an answer. A store of 200,000 calls in a temporary folder: what is measured is the server,
// not the questions (portal_bench measures those on ten million calls). Prints figures and
// their ratio to the target; asserts nothing.
#include "benchclock.h"
#include "benchportal.h"
#include "floodclients.h"
#include "httpserver.h"
#include "portal.h"
#include "samplecall.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "storefixture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <QGuiApplication>
#include <random>
#include <thread>

namespace {

constexpr double kPercentileTargetMs = 500;
constexpr int kSessions = 50;
constexpr int kIdle = 1000;
constexpr int kCalls = 200'000;
// A page not answered within this, its connection closed again and again, counts as this long.
constexpr int kGiveUpMs = 30'000;
const QByteArray kMonth = "inicio=2026-12-01&fim=2026-12-31";

void fill(CallStore &store)
{
    Directory extensions(store, Directory::Kind::Extensions);
    for (int ramal = 2000; ramal < 2300; ++ramal) {
        extensions.add({QString::number(ramal), QStringLiteral("Ramal %1").arg(ramal),
                        QStringLiteral("Setor %1").arg(ramal % 12)});
    }
    std::mt19937 random(7);
    for (int done = 0; done < kCalls;) {
        std::vector<CaptureOutcome> calls;
        for (int each = 0; each < 10'000; ++each, ++done) {
            CallRow call = sampleCall(QString::number(2000 + int(random() % 300)),
                                      QTime(int(random() % 24), int(random() % 60)));
            call.dataFinal = QDate(2026, 12, 1 + int(random() % 31));
            call.numeroDisc = QString::number(1133330000 + random() % 10000);
            calls.push_back(call);
        }
        CapturedCalls(store).storeCaptured(calls, {}, QStringLiteral("bench"));
    }
    benchportal::addPeople(store);
}

// One GET over a new connection, read to its end, asked again while the server closes the
// connection unanswered; its time in milliseconds, kGiveUpMs when never answered.
double fetch(quint16 port, const QByteArray &path, const QByteArray &session,
             std::atomic<int> &retries)
{
    bool answered = false;
    const double ms = milliseconds([&] {
        QElapsedTimer waited;
        waited.start();
        while (!answered && waited.elapsed() < kGiveUpMs) {
            const int connection = FloodClients::connectFrom("127.0.0.1", port);
            pollfd writable{connection, POLLOUT, 0};
            ::poll(&writable, 1, kGiveUpMs);
            const QByteArray asked =
                "GET " + path +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: bilhetador_sessao=" + session +
                "\r\nConnection: close\r\n\r\n";
            ::send(connection, asked.constData(), asked.size(), MSG_NOSIGNAL);
            qint64 got = 0;
            for (pollfd readable{connection, POLLIN, 0};
                 waited.elapsed() < kGiveUpMs && ::poll(&readable, 1, 1000) >= 0;) {
                if (!(readable.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[65536];
                const auto each = ::recv(connection, buffer, sizeof buffer, 0);
                if (each <= 0)
                    break;
                if (got == 0)
                    answered = QByteArrayView(buffer, each).startsWith("HTTP/1.1 200");
                got += each;
            }
            ::close(connection);
            if (!answered)
                ++retries;
        }
    });
    return answered ? ms : kGiveUpMs;
}

void benchSessions(Portal &portal, const std::vector<QByteArray> &sessions, int idle)
{
    HttpServer server([&portal](const HttpRequest &asked) { return portal.handle(asked); },
                      HttpLimits{});
    server.start(QHostAddress::LocalHost, 0);
    std::optional<FloodClients> idleClients;
    if (idle > 0) {
        // 20 from each address, as many as the server lets one address keep.
        idleClients.emplace(server.port(), FloodClients::Shape{idle / 20, 20, {}, false, {}, 0});
        while (idleClients->connected() < idle)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::atomic<int> retries = 0;
    double wall = 0;
    const std::vector<benchportal::Browsed> browsed = benchportal::browse(
        sessions.size(), kMonth, 20,
        [&](std::size_t each, const QByteArray &path) {
            return fetch(server.port(), path, sessions[each], retries);
        },
        wall);
    idleClients.reset();
    server.stop();
    const std::vector<double> all = benchportal::sortedTimes(browsed);
    const double p95 = all[all.size() * 95 / 100];
    std::printf("%zu sessions at once, %d idle connections held open: %zu answers in %.1f s, "
                "median %.0f ms, maximum %.0f ms, %d connections closed unanswered and asked "
                "again, %lld pages never answered\n",
                sessions.size(), idle, all.size(), wall / 1000, all[all.size() / 2], all.back(),
                int(retries), qint64(std::count(all.begin(), all.end(), double(kGiveUpMs))));
    std::printf("  95th percentile of the answers %8.1f ms (target %.0f: ratio %.2f)\n", p95,
                kPercentileTargetMs, p95 / kPercentileTargetMs);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!FloodClients::allowSockets(kIdle + 4096)) {
        std::fprintf(stderr, "descritores de menos (ulimit -n)\n");
        return 1;
    }
    TemporaryStore fixture;
    fixture.store->open();
    fill(*fixture.store);
    AppSettings settings;
    settings.store = fixture.config;
    std::printf("%d calls\n", kCalls);
    // A portal of its own for each server: its store connections belong to the server's threads.
    for (const int idle : {0, kIdle}) {
        Portal portal(settings, false);
        std::vector<QByteArray> sessions;
        try {
            sessions = benchportal::logInSessions(portal, kSessions, QStringLiteral("127.0.0.1"));
        } catch (const Failure &error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.message()));
            return 1;
        }
        benchSessions(portal, sessions, idle);
    }
    return 0;
}
