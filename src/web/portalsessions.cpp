/*
 * Keeps sessions, login form tokens and login failures in three in-memory hash tables, so all of
 * them are gone when the object is. Every method that touches a table holds m_lock for its whole
 * run, and the time comes from m_now, which a caller can replace. No timer clears anything: old
 * entries go when a later call comes across them.
 */
#include "portalsessions.h"

#include <algorithm>
#include <array>
#include <QRandomGenerator>

QByteArray PortalSessions::randomToken()
{
    // Eight 32-bit words make 32 bytes, which Base64 without its padding turns into 43 characters.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Takes no lock: open and find call it with m_lock held, and that mutex is not recursive. With 30
// idle minutes, 1800 seconds still pass and 1801 do not.
bool PortalSessions::expired(const Session &session, const QDateTime &now) const
{
    return session.lastSeen.secsTo(now) > qint64(m_idleMinutes) * 60 ||
           session.opened.secsTo(now) > qint64(m_lifetimeHours) * 3600;
}

QByteArray PortalSessions::open(const PortalUser &user)
{
    const QByteArray id = randomToken();
    const std::lock_guard guard(m_lock);
    const QDateTime now = m_now();
    // Sessions that ended are dropped as new ones come, so forgotten ones do not pile up.
    m_sessions.removeIf([&](const auto &kept) { return expired(kept.value(), now); });
    m_sessions.insert(id, Session{user, randomToken(), now, now});
    return id;
}

std::optional<PortalSessions::Session> PortalSessions::find(const QByteArray &id)
{
    const std::lock_guard guard(m_lock);
    const auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return std::nullopt;
    const QDateTime now = m_now();
    if (expired(*found, now)) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    // Only lastSeen moves; opened stays, so constant use cannot outlast the lifetime. The caller
    // gets a copy, still valid after the lock is released.
    found->lastSeen = now;
    return *found;
}

void PortalSessions::close(const QByteArray &id)
{
    const std::lock_guard guard(m_lock);
    m_sessions.remove(id);
}

int PortalSessions::closeAll(const QString &login)
{
    const std::lock_guard guard(m_lock);
    return int(
        m_sessions.removeIf([&](const auto &kept) { return kept.value().user.login == login; }));
}

QByteArray PortalSessions::loginToken(const QByteArray &offered)
{
    const std::lock_guard guard(m_lock);
    const QDateTime now = m_now();
    const auto known = m_loginTokens.constFind(offered);
    if (known != m_loginTokens.cend() && known->secsTo(now) <= kLoginFormMinutes * 60)
        return offered;
    m_loginTokens.removeIf(
        [&](const auto &kept) { return kept.value().secsTo(now) > kLoginFormMinutes * 60; });
    // Someone asking for forms without end only pushes out the oldest.
    while (m_loginTokens.size() >= kLoginFormsKept) {
        // Stops one below the limit, leaving room for the token inserted next.
        m_loginTokens.erase(std::min_element(
            m_loginTokens.begin(), m_loginTokens.end(),
            [](const QDateTime &one, const QDateTime &other) { return one < other; }));
    }
    const QByteArray fresh = randomToken();
    m_loginTokens.insert(fresh, now);
    return fresh;
}

bool PortalSessions::spendLoginToken(const QByteArray &token)
{
    const std::lock_guard guard(m_lock);
    const auto known = m_loginTokens.find(token);
    if (known == m_loginTokens.end())
        return false;
    // Judged before the erase, which invalidates the iterator and makes a second use of the token
    // fail.
    const bool fresh = known->secsTo(m_now()) <= kLoginFormMinutes * 60;
    m_loginTokens.erase(known);
    return fresh;
}

bool PortalSessions::throttled(const QString &login, const QString &peer)
{
    const std::lock_guard guard(m_lock);
    const QDateTime since = m_now().addSecs(-kFailureWindowMinutes * 60);
    // The prefixes keep a login spelled like an address from sharing its count.
    for (const QString &key :
         {QStringLiteral("login:") + login, QStringLiteral("endereco:") + peer}) {
        QList<QDateTime> &times = m_failures[key];
        // A failure exactly 15 minutes old still counts.
        times.removeIf([&](const QDateTime &time) { return time < since; });
        if (times.size() >= kMaxFailures)
            return true;
    }
    return false;
}

void PortalSessions::failed(const QString &login, const QString &peer)
{
    const std::lock_guard guard(m_lock);
    const QDateTime now = m_now();
    m_failures[QStringLiteral("login:") + login].append(now);
    m_failures[QStringLiteral("endereco:") + peer].append(now);
}
