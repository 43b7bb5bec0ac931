#pragma once

#include "store/portalusers.h"

#include <mutex>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>

// Who is logged in, and who has been guessing: the portal's sessions, each with its own CSRF
// token, and the failed logins of the last minutes by login and by address. Safe to use from
// every worker at once.
class PortalSessions
{
public:
    static constexpr int kMaxFailures = 5;
    static constexpr int kFailureWindowMinutes = 15;

    struct Session
    {
        PortalUser user;
        QByteArray csrf;
        QDateTime lastSeen;
    };

    explicit PortalSessions(int idleMinutes) : m_idleMinutes(idleMinutes) {}

    // A new session for the user; its id, never one seen before.
    QByteArray open(const PortalUser &user);
    // The session the id names, its idle time restarted; none when unknown or idle too long.
    std::optional<Session> find(const QByteArray &id);
    void close(const QByteArray &id);

    // Whether the login or the address failed too often lately to try again now.
    bool throttled(const QString &login, const QString &peer);
    void failed(const QString &login, const QString &peer);

    // A long random token, safe in a cookie, a form and a URL.
    static QByteArray randomToken();

private:
    int m_idleMinutes;
    std::mutex m_lock;
    QHash<QByteArray, Session> m_sessions;
    QHash<QString, QList<QDateTime>> m_failures; // by login and by address
};
