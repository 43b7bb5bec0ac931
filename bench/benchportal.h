#pragma once
// What the portal's benchmarks share: requests as the server hands them to the portal, the two
// people who browse (an administrator and the manager of "Setor 3"), their sessions logged in
// through the portal's own form, and sessions browsing a month's calls the way a person does.
#include "benchclock.h"
#include "benchstore.h"
#include "common/failure.h"
#include "portal.h"
#include "store/portalusers.h"

#include <chrono>
#include <functional>
#include <QUrlQuery>
#include <random>
#include <thread>
#include <vector>

namespace benchportal {

constexpr int kRequestsPerSession = 20;
// A person reads a page before asking the next: one to three seconds.
constexpr int kThinkMinMs = 1000;
constexpr int kThinkMaxMs = 3000;

inline QByteArray cookieSet(const HttpResponse &response, const QByteArray &name)
{
    for (const auto &[header, value] : response.headers) {
        if (header == "Set-Cookie" && value.startsWith(name + '='))
            return value.mid(name.size() + 1, value.indexOf(';') - name.size() - 1);
    }
    return {};
}

// The name the benchmarks' requests give as their Host on the ten-million-call store.
inline const QString kBenchHost = QStringLiteral("bench");

// A portal's settings over the benchmarks' ten-million-call store, filled first and then handed
// to `prepare`, answering to kBenchHost only; what store it is and its size printed.
inline AppSettings portalOnBenchStore(const QTemporaryDir &folder,
                                      const std::function<void(CallStore &)> &prepare = {})
{
    AppSettings settings;
    settings.store = benchstore::benchStoreConfig(folder);
    settings.web.hosts = {kBenchHost};
    CallStore store(settings.store);
    benchstore::fill(store);
    if (prepare)
        prepare(store);
    std::printf("%s store, %lld calls\n", store.isPostgres() ? "PostgreSQL" : "SQLite",
                CallList(store).countCalls());
    return settings;
}

// A request from this machine to the portal answering as `host`.
inline HttpRequest request(const QString &method, const QString &pathAndQuery, const QString &host)
{
    HttpRequest asked;
    asked.method = method;
    const QUrl url(QStringLiteral("http://") + host + pathAndQuery);
    asked.path = url.path();
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        asked.query.insert(name, value);
    asked.host = host;
    asked.origin = QStringLiteral("http://") + host;
    asked.peer = QStringLiteral("127.0.0.1");
    asked.fromLoopback = true;
    return asked;
}

// The administrator "admin" and "gestor", manager of "Setor 3", in place of whoever was there.
inline void addPeople(CallStore &store)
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

// A session of the person, logged in through the portal's own form. Throws Failure.
inline QByteArray logIn(Portal &portal, const QString &login, const QString &password,
                        const QString &host)
{
    const QByteArray token =
        cookieSet(portal.handle(request(QStringLiteral("GET"), QStringLiteral("/entrar"), host)),
                  "bilhetador_entrada");
    HttpRequest post = request(QStringLiteral("POST"), QStringLiteral("/entrar"), host);
    post.cookies.insert(QStringLiteral("bilhetador_entrada"), QString::fromLatin1(token));
    post.form = {{QStringLiteral("csrf"), QString::fromLatin1(token)},
                 {QStringLiteral("login"), login},
                 {QStringLiteral("senha"), password}};
    const QByteArray session = cookieSet(portal.handle(post), "bilhetador_sessao");
    if (session.isEmpty())
        throw Failure(QStringLiteral("login de %1 recusado").arg(login));
    return session;
}

// `count` sessions, every other one the manager's. Throws Failure.
inline std::vector<QByteArray> logInSessions(Portal &portal, int count, const QString &host)
{
    std::vector<QByteArray> sessions;
    for (int each = 0; each < count; ++each) {
        sessions.push_back(logIn(
            portal, each % 2 ? QStringLiteral("gestor") : QStringLiteral("admin"),
            each % 2 ? QStringLiteral("senha do gestor") : QStringLiteral("senha do admin"), host));
    }
    return sessions;
}

// What a browsing session asked, in order: the kind of each page (0 the panel, then 1 to 5 a
// page of calls in time order, by cost, by extension, by duration, by part of the number) and
// how long its answer took, in milliseconds.
using Browsed = std::vector<std::pair<int, double>>;

// Each session on a thread of its own starts within the first seconds, opens the month's panel,
// then pages through the month's `pages` pages of calls in several orders and filters, reading
// each page for a while. `fetch` asks a session's path and returns how long it took. Returns
// what each session asked, and the whole time taken in `wallMs`.
inline std::vector<Browsed>
browse(std::size_t sessions, const QByteArray &month, int pages,
       const std::function<double(std::size_t session, const QByteArray &path)> &fetch,
       double &wallMs)
{
    static const char *const orders[] = {"", "&ordem=-Custo", "&ordem=Ramal", "&ordem=-Duracao",
                                         "&numero=4321"};
    std::vector<Browsed> browsed(sessions);
    std::vector<std::thread> browsers;
    wallMs = milliseconds([&] {
        for (std::size_t each = 0; each < sessions; ++each) {
            browsers.emplace_back([&, each] {
                std::mt19937 pace{unsigned(each)};
                std::uniform_int_distribution<int> think(kThinkMinMs, kThinkMaxMs);
                std::this_thread::sleep_for(std::chrono::milliseconds(think(pace) - kThinkMinMs));
                for (int step = 0; step < kRequestsPerSession; ++step) {
                    if (step > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(think(pace)));
                    const QByteArray path =
                        step == 0
                            ? "/?" + month
                            : "/chamadas?" + month + "&pagina=" +
                                  QByteArray::number(1 + (int(each) * 37 + step * 11) % pages) +
                                  orders[step % 5];
                    browsed[each].emplace_back(step == 0 ? 0 : 1 + step % 5, fetch(each, path));
                }
            });
        }
        for (std::thread &browser : browsers)
            browser.join();
    });
    return browsed;
}

// Every answer's time, shortest first.
inline std::vector<double> sortedTimes(const std::vector<Browsed> &browsed)
{
    std::vector<double> all;
    for (const Browsed &session : browsed) {
        for (const auto &[kind, ms] : session)
            all.push_back(ms);
    }
    std::sort(all.begin(), all.end());
    return all;
}

} // namespace benchportal
