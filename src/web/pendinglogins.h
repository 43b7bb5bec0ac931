#pragma once

#include "portalsessions.h"
#include "store/portalusers.h"

#include <mutex>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QHash>

// Logins halfway: the password was right and the second factor is still to come, a code or the
// enrolment the settings require. Each is held by a token of its own, in a cookie only the login
// pages see, apart from the sessions: no other page opens with one. Also the TOTP secrets offered
// to people enrolling, until a first code confirms one. Safe to use from every worker at once.
class PendingLogins
{
public:
    // A second step left longer than this starts again from the password.
    static constexpr int kMinutes = 10;
    // Past this, the oldest go first.
    static constexpr qsizetype kKept = 10'000;

    struct Pending
    {
        PortalUser user;
        QByteArray csrf;
        QDateTime since;
        bool mustEnrol = false; // has no TOTP and the settings require one
    };

    explicit PendingLogins(PortalSessions::Clock now = [] { return QDateTime::currentDateTime(); })
        : m_now(std::move(now))
    {
    }

    // A new halfway login for the user; its token.
    QByteArray open(const PortalUser &user, bool mustEnrol);
    // The halfway login the token names; none when unknown or too old.
    std::optional<Pending> find(const QByteArray &token);
    // Ends it, and withdraws the secret offered to it.
    void close(const QByteArray &token);

    // The secret offered to whoever `key` names (a halfway login's token, a session's own
    // token), in place of any offered before; kept for kMinutes.
    void offer(const QByteArray &key, const QByteArray &secret);
    std::optional<QByteArray> offered(const QByteArray &key);
    void withdraw(const QByteArray &key);

private:
    template <typename Value> void makeRoom(QHash<QByteArray, Value> &kept, const QDateTime &now);
    bool fresh(const QDateTime &since, const QDateTime &now) const;

    PortalSessions::Clock m_now;
    std::mutex m_lock;
    QHash<QByteArray, Pending> m_pending;
    QHash<QByteArray, std::pair<QByteArray, QDateTime>> m_offers; // the secret and when
};
