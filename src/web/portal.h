#pragma once

#include "httpserver.h"
#include "settings/appsettings.h"
#include "store/portalusers.h"

#include <memory>
#include <mutex>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <thread>

class CallStore;

// The web portal's pages: a login, then the calls each person may see, sorted and paged on the
// server, their totals, the same as a spreadsheet and as JSON. Every question goes through the
// person's scope; every login, page and export goes to the audit.
class Portal
{
public:
    static constexpr int kMaxFailures = 5;
    static constexpr int kFailureWindowMinutes = 15;
    static constexpr int kPageRows = 100;
    static constexpr int kAuditRows = 200;

    Portal(const AppSettings &settings, bool https);
    ~Portal();

    HttpResponse handle(const HttpRequest &request);

private:
    struct Session
    {
        PortalUser user;
        QByteArray csrf;
        QDateTime lastSeen;
    };

    // This worker thread's own store connection.
    CallStore &store();
    // The same, showing dialled numbers as the person's role may see them.
    CallStore &storeFor(const Session &session);
    // The calls the request asks for within the person's scope; none, said in `problem`, when a
    // parameter is bad.
    std::optional<CallFilter> scopedFilter(const HttpRequest &request, const Session &session,
                                           QString &problem) const;
    HttpResponse loginPage(const HttpRequest &request, const QString &said = {}, int status = 200);
    HttpResponse logIn(const HttpRequest &request);
    HttpResponse logOut(const HttpRequest &request, const Session &session);
    HttpResponse callsPage(const HttpRequest &request, const Session &session);
    HttpResponse callsJson(const HttpRequest &request, const Session &session);
    HttpResponse callsCsv(const HttpRequest &request, const Session &session);
    HttpResponse auditPage(const HttpRequest &request, const Session &session);
    // The session the request's cookie names, renewed; none when absent or expired.
    std::optional<Session> sessionOf(const HttpRequest &request);
    bool throttled(const QString &login, const QString &peer);
    void failed(const QString &login, const QString &peer);
    void audit(const QString &login, const HttpRequest &request, const QString &action,
               const QString &details);
    HttpResponse page(const QString &title, const QString &body, const Session *session,
                      int status = 200) const;
    HttpResponse withSecurity(HttpResponse response) const;

    AppSettings m_settings;
    bool m_https;
    std::mutex m_lock; // sessions, failures and stores
    QHash<QByteArray, Session> m_sessions;
    QHash<QString, QList<QDateTime>> m_failures; // by login and by address
    std::unordered_map<std::thread::id, std::unique_ptr<CallStore>> m_stores;
};
