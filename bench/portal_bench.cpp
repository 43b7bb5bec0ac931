// The web portal on the ten-million-call store, on SQLite and, when BILHETADOR_TEST_DRIVER=QPSQL
// (scripts/with-postgres), on PostgreSQL: the server time of the panel and of a page of calls for
// every filter, as an administrator and as a department's manager, none of it shared; then 50
// sessions browsing at once over HTTP, half of them administrators and half one department's
// managers, the 95th percentile of their answers, and the process's peak memory. Prints
// figures and their ratio to the targets; asserts nothing.
#include "benchstore.h"
#include "httpserver.h"
#include "portal.h"
#include "store/portalusers.h"

#include <arpa/inet.h>
#include <chrono>
#include <QGuiApplication>
#include <QUrlQuery>
#include <random>
#include <sys/socket.h>
#include <thread>

using namespace benchstore;

namespace {

const double kPanelTargetMs = target(300, 500);
const double kPageTargetMs = target(150, 300);
constexpr double kPercentileTargetMs = 500;
constexpr double kMemoryTargetMb = 200;
constexpr int kSessions = 50;
constexpr int kRequestsPerSession = 20;
// A person reads a page before asking the next: one to three seconds.
constexpr int kThinkMinMs = 1000;
constexpr int kThinkMaxMs = 3000;
const QString kMonth = QStringLiteral("inicio=2026-06-01&fim=2026-06-30");

QByteArray cookieSet(const HttpResponse &response, const QByteArray &name)
{
    for (const auto &[header, value] : response.headers) {
        if (header == "Set-Cookie" && value.startsWith(name + '='))
            return value.mid(name.size() + 1, value.indexOf(';') - name.size() - 1);
    }
    return {};
}

HttpRequest request(const QString &method, const QString &pathAndQuery)
{
    HttpRequest asked;
    asked.method = method;
    const QUrl url(QStringLiteral("http://bench") + pathAndQuery);
    asked.path = url.path();
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        asked.query.insert(name, value);
    asked.host = QStringLiteral("bench");
    asked.origin = QStringLiteral("http://bench");
    asked.peer = QStringLiteral("127.0.0.1");
    asked.fromLoopback = true;
    return asked;
}

// A session of the person, logged in through the portal's own form.
QByteArray logIn(Portal &portal, const QString &login, const QString &password)
{
    const QByteArray token =
        cookieSet(portal.handle(request(QStringLiteral("GET"), QStringLiteral("/entrar"))),
                  "bilhetador_entrada");
    HttpRequest post = request(QStringLiteral("POST"), QStringLiteral("/entrar"));
    post.cookies.insert(QStringLiteral("bilhetador_entrada"), QString::fromLatin1(token));
    post.form = {{QStringLiteral("csrf"), QString::fromLatin1(token)},
                 {QStringLiteral("login"), login},
                 {QStringLiteral("senha"), password}};
    const QByteArray session = cookieSet(portal.handle(post), "bilhetador_sessao");
    if (session.isEmpty())
        throw Failure(QStringLiteral("login de %1 recusado").arg(login));
    return session;
}

void addPeople(CallStore &store)
{
    PortalUsers people(store);
    for (const PortalUser &person : people.list())
        people.remove(person.login);
    PortalUser admin;
    admin.login = QStringLiteral("admin");
    admin.papel = PortalUser::Role::Administrador;
    people.add(admin, "senha do admin");
    PortalUser manager;
    manager.login = QStringLiteral("gestor");
    manager.papel = PortalUser::Role::Gestor;
    manager.setores = {QStringLiteral("Setor 3")};
    people.add(manager, "senha do gestor");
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
        const QByteArray session = logIn(portal, who, password);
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
    std::vector<QByteArray> sessions;
    for (int each = 0; each < kSessions; ++each) {
        sessions.push_back(
            logIn(portal, each % 2 ? QStringLiteral("gestor") : QStringLiteral("admin"),
                  each % 2 ? QStringLiteral("senha do gestor") : QStringLiteral("senha do admin")));
    }
    // Each session starts within the first seconds, opens the panel, then pages through the month
    // in several orders and filters, reading each page for a while.
    static const char *const orders[] = {"", "&ordem=-Custo", "&ordem=Ramal", "&ordem=-Duracao",
                                         "&numero=4321"};
    constexpr int kKinds = std::size(orders) + 1; // the panel, then a page in each order
    std::vector<std::vector<double>> times(kSessions);
    std::vector<std::vector<std::pair<int, double>>> kinds(kSessions);
    std::vector<std::thread> browsers;
    const double wall = milliseconds([&] {
        for (int each = 0; each < kSessions; ++each) {
            browsers.emplace_back([&, each] {
                std::mt19937 pace(each);
                std::uniform_int_distribution<int> think(kThinkMinMs, kThinkMaxMs);
                std::this_thread::sleep_for(std::chrono::milliseconds(think(pace) - kThinkMinMs));
                for (int step = 0; step < kRequestsPerSession; ++step) {
                    if (step > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(think(pace)));
                    const QByteArray path =
                        step == 0 ? "/?" + kMonth.toLatin1()
                                  : "/chamadas?" + kMonth.toLatin1() + "&pagina=" +
                                        QByteArray::number(1 + (each * 37 + step * 11) % 300) +
                                        orders[step % 5];
                    times[each].push_back(fetch(server.port(), path, sessions[each]));
                    kinds[each].emplace_back(step == 0 ? 0 : 1 + step % 5, times[each].back());
                }
            });
        }
        for (std::thread &browser : browsers)
            browser.join();
    });
    server.stop();
    std::vector<double> all;
    for (const auto &session : times)
        all.insert(all.end(), session.begin(), session.end());
    std::sort(all.begin(), all.end());
    const double p95 = all[all.size() * 95 / 100];
    std::printf("%d sessions at once, each reading a page %d to %d s: %zu answers in %.1f s "
                "(%.1f a second), median %.0f ms, maximum %.0f ms\n",
                kSessions, kThinkMinMs / 1000, kThinkMaxMs / 1000, all.size(), wall / 1000,
                all.size() / (wall / 1000), all[all.size() / 2], all.back());
    report("95th percentile of the answers", p95, kPercentileTargetMs);
    static const char *const kindNames[kKinds] = {
        "  of which the panel",         "  of which pages in time order",
        "  of which pages by cost",     "  of which pages by extension",
        "  of which pages by duration", "  of which part of the number"};
    for (int kind = 0; kind < kKinds; ++kind) {
        std::vector<double> ofKind;
        for (const auto &session : kinds) {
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
    AppSettings settings;
    settings.store = benchStoreConfig(folder);
    settings.store.maskDigits = 4;
    // The name the requests below give as their Host: the portal answers to no other.
    settings.web.hosts = {QStringLiteral("bench")};
    {
        CallStore store(settings.store);
        fill(store);
        addPeople(store);
        std::printf("%s store, %lld calls\n", store.isPostgres() ? "PostgreSQL" : "SQLite",
                    CallList(store).countCalls());
    }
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
