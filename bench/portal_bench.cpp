// The web portal on the ten-million-call store, on SQLite and, when BILHETADOR_TEST_DRIVER=QPSQL
// (scripts/with-postgres), on PostgreSQL: the server time of the panel and of a page of calls for
// every filter, as an administrator and as a department's manager, none of it shared; then 50
// sessions browsing at once over HTTP, half of them administrators and half one department's
// managers, the 95th percentile of their answers, and the process's peak memory. Prints
// figures and their ratio to the targets; asserts nothing.
#include "benchportal.h"
#include "benchstore.h"
#include "httpserver.h"
#include "portal.h"

#include <arpa/inet.h>
#include <chrono>
#include <QGuiApplication>
#include <sys/socket.h>

using namespace benchstore;

namespace {

const double kPanelTargetMs = target(300, 500);
const double kPageTargetMs = target(150, 300);
constexpr double kPercentileTargetMs = 500;
constexpr double kMemoryTargetMb = 200;
constexpr int kSessions = 50;
const QString kMonth = QStringLiteral("inicio=2026-06-01&fim=2026-06-30");

const QString kHost = benchportal::kBenchHost;

HttpRequest request(const QString &method, const QString &pathAndQuery)
{
    return benchportal::request(method, pathAndQuery, kHost);
}

void benchPages(Portal &portal)
{
    const std::pair<const char *, QString> filters[] = {
        {"a month", {}},
        {"a month, one extension", QStringLiteral("&ramal=2007")},
        {"a month, one user code", QStringLiteral("&senha=0042")},
        {"a month, one department", QStringLiteral("&setor=Setor%203")},
        {"a month, part of the number", QStringLiteral("&numero=4321")},
        {"a month, one class", QStringLiteral("&classe=LDN")},
        {"a month, outgoing", QStringLiteral("&direcao=S")},
        {"a month by cost, largest first", QStringLiteral("&ordem=-Custo")},
        {"a month by number", QStringLiteral("&ordem=Numero_Disc")},
        {"a month by extension, page 300", QStringLiteral("&ordem=Ramal&pagina=300")},
        {"a month by duration, longest first", QStringLiteral("&ordem=-Duracao")},
        {"a month, page 2000", QStringLiteral("&pagina=2000")},
    };
    for (const auto &[who, password] :
         {std::pair{QStringLiteral("admin"), QStringLiteral("senha do admin")},
          std::pair{QStringLiteral("gestor"), QStringLiteral("senha do gestor")}}) {
        const QByteArray session = benchportal::logIn(portal, who, password, kHost);
        for (const auto &[page, path, target] :
             {std::tuple{"panel", QStringLiteral("/?"), kPanelTargetMs},
              std::tuple{"page of calls", QStringLiteral("/chamadas?"), kPageTargetMs}}) {
            std::printf("%s, as %s (server time)\n", page, qPrintable(who));
            for (const auto &[name, narrowing] : filters) {
                HttpRequest asked = request(QStringLiteral("GET"), path + kMonth + narrowing);
                asked.cookies.insert(QStringLiteral("bilhetador_sessao"),
                                     QString::fromLatin1(session));
                int status = 0;
                const double ms = median([&] { status = portal.handle(asked).status; });
                if (status != 200)
                    throw Failure(QStringLiteral("%1 respondeu %2").arg(path).arg(status));
                report(name, ms, target);
            }
        }
    }
}

// One GET over a new connection, read to its end; its time in milliseconds.
double fetch(quint16 port, const QByteArray &path, const QByteArray &session)
{
    return milliseconds([&] {
        const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(connection, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            throw Failure(QStringLiteral("sem conexão com o portal"));
        const QByteArray asked = "GET " + path +
                                 " HTTP/1.1\r\nHost: bench\r\nCookie: "
                                 "bilhetador_sessao=" +
                                 session + "\r\nConnection: close\r\n\r\n";
        if (::send(connection, asked.constData(), asked.size(), 0) != asked.size())
            throw Failure(QStringLiteral("pedido não enviado"));
        char buffer[65536];
        while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(connection);
    });
}

void benchSessions(Portal &portal)
{
    HttpServer server([&portal](const HttpRequest &asked) { return portal.handle(asked); },
                      HttpLimits{});
    server.start(QHostAddress::LocalHost, 0);
    const std::vector<QByteArray> sessions = benchportal::logInSessions(portal, kSessions, kHost);
    constexpr int kKinds = 6; // the panel, then a page in each order
    double wall = 0;
    const std::vector<benchportal::Browsed> browsed = benchportal::browse(
        sessions.size(), kMonth.toLatin1(), 300,
        [&](std::size_t each, const QByteArray &path) {
            return fetch(server.port(), path, sessions[each]);
        },
        wall);
    server.stop();
    const std::vector<double> all = benchportal::sortedTimes(browsed);
    const double p95 = all[all.size() * 95 / 100];
    std::printf("%d sessions at once, each reading a page %d to %d s: %zu answers in %.1f s "
                "(%.1f a second), median %.0f ms, maximum %.0f ms\n",
                kSessions, benchportal::kThinkMinMs / 1000, benchportal::kThinkMaxMs / 1000,
                all.size(), wall / 1000, all.size() / (wall / 1000), all[all.size() / 2],
                all.back());
    report("95th percentile of the answers", p95, kPercentileTargetMs);
    static const char *const kindNames[kKinds] = {
        "  of which the panel",         "  of which pages in time order",
        "  of which pages by cost",     "  of which pages by extension",
        "  of which pages by duration", "  of which part of the number"};
    for (int kind = 0; kind < kKinds; ++kind) {
        std::vector<double> ofKind;
        for (const benchportal::Browsed &session : browsed) {
            for (const auto &[which, ms] : session) {
                if (which == kind)
                    ofKind.push_back(ms);
            }
        }
        std::sort(ofKind.begin(), ofKind.end());
        if (!ofKind.empty()) {
            std::printf("%-40s median %4.0f ms, 95th percentile %4.0f ms\n", kindNames[kind],
                        ofKind[ofKind.size() / 2], ofKind[ofKind.size() * 95 / 100]);
        }
    }
}

long peakResidentKilobytes()
{
    long peak = 0;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "VmHWM: %ld", &peak) == 1)
                break;
        }
        std::fclose(status);
    }
    return peak;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    AppSettings settings = benchportal::portalOnBenchStore(folder, &benchportal::addPeople);
    settings.store.maskDigits = 4;
    try {
        // Each question worked out afresh at every ask, then shared as the portal shares it.
        Portal uncached(settings, false, std::chrono::seconds(0));
        benchPages(uncached);
        Portal portal(settings, false);
        benchSessions(portal);
    } catch (const Failure &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    const double peakMb = peakResidentKilobytes() / 1024.0;
    std::printf("peak memory of the process (the portal, its four store connections and the 50 "
                "clients): %.0f MB (target %.0f: ratio %.2f)\n",
                peakMb, kMemoryTargetMb, peakMb / kMemoryTargetMb);
    return 0;
}
