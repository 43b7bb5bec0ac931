#pragma once

#include "store/portalusers.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>

// Who is logged in, and who has been guessing: the portal's sessions, each with its own CSRF
// token, the login form's tokens this server handed out, and the failed logins of the last
// minutes by login and by address. Safe to use from every worker at once.
class PortalSessions
{
public:
    static constexpr int kMaxFailures = 5;
    static constexpr int kFailureWindowMinutes = 15;
    // A login form left open longer than this is sent again.
    static constexpr int kLoginFormMinutes = 60;
    // Login forms handed out and not yet sent back: the oldest go first past this.
    static constexpr qsizetype kLoginFormsKept = 10'000;

    struct Session
    {
        PortalUser user;
        QByteArray csrf;
        QDateTime opened;
        QDateTime lastSeen;
    };

    using Clock = std::function<QDateTime()>;

    // A session ends after `idleMinutes` without use, and `lifetimeHours` after its login
    // whatever its use.
    PortalSessions(
        int idleMinutes, int lifetimeHours, Clock now = [] { return QDateTime::currentDateTime(); })
        : m_idleMinutes(idleMinutes), m_lifetimeHours(lifetimeHours), m_now(std::move(now))
    {
    }

    // A new session for the user; its id, never one seen before.
    QByteArray open(const PortalUser &user);
    // The session the id names, its idle time restarted; none when unknown, idle too long or
    // older than its lifetime.
    std::optional<Session> find(const QByteArray &id);
    void close(const QByteArray &id);
    // Ends every session of the login; how many there were.
    int closeAll(const QString &login);

    // The token of the login form: `offered` when this server handed it out and it is still
    // fresh (the same browser asking again), else a new one. A token the browser merely holds
    // is never taken on its own word: anyone can plant a cookie.
    QByteArray loginToken(const QByteArray &offered);
    // Whether the token is one handed out and still fresh; it is spent either way.
    bool spendLoginToken(const QByteArray &token);

    struct Throttle
    {
        bool paused = false;
        // The first attempt refused since the pause began (or a window after the last one
        // told): the audit says each pause once, not every try a guesser goes on making.
        bool newlyPaused = false;
        explicit operator bool() const { return paused; }
    };
    // Whether the login or the address failed too often lately to try again now.
    Throttle throttled(const QString &login, const QString &peer);
    void failed(const QString &login, const QString &peer);
    // How many logins and addresses have failures or a pause kept: only those of the last
    // window, however many names a guesser tries.
    qsizetype guessersKept() const;

    // A long random token, safe in a cookie, a form and a URL.
    static QByteArray randomToken();

private:
    bool expired(const Session &session, const QDateTime &now) const;
    void forgetOldFailures(const QDateTime &now);

    int m_idleMinutes;
    int m_lifetimeHours;
    Clock m_now;
    mutable std::mutex m_lock;
    QHash<QByteArray, Session> m_sessions;
    struct LoginForm
    {
        QDateTime handedOut;
        qint64 turn = 0;
    };
    QHash<QByteArray, LoginForm> m_loginTokens;
    std::map<qint64, QByteArray> m_loginTokenTurns; // the same tokens, the oldest first
    qint64 m_nextLoginTurn = 0;
    QHash<QString, QList<QDateTime>> m_failures; // by login and by address
    QHash<QString, QDateTime> m_pausesTold;      // when each pause was last told
    QDateTime m_nextForgetting;
};
