#include "portalsessions.h"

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
    const QDateTime oldest = m_now().addSecs(-kLoginFormMinutes * 60);
    const auto known = m_loginTokens.constFind(offered);
    if (known != m_loginTokens.cend() && known->handedOut >= oldest)
        return offered;
    // Forms go in the order they were handed out: the stale ones, and past the number kept the
    // oldest, leave from the front, so that someone asking for forms without end costs each
    // request no more than one.
    while (!m_loginTokenTurns.empty()) {
        const auto first = m_loginTokenTurns.begin();
        const auto form = m_loginTokens.constFind(first->second);
        if (form->handedOut >= oldest && m_loginTokens.size() < kLoginFormsKept)
            break;
        m_loginTokens.erase(form);
        m_loginTokenTurns.erase(first);
    }
    const QByteArray fresh = randomToken();
    const qint64 turn = m_nextLoginTurn++;
    m_loginTokens.insert(fresh, {m_now(), turn});
    m_loginTokenTurns.emplace(turn, fresh);
    return fresh;
}

bool PortalSessions::spendLoginToken(const QByteArray &token)
{
    const std::lock_guard guard(m_lock);
    const auto known = m_loginTokens.find(token);
    if (known == m_loginTokens.end())
        return false;
    const bool fresh = known->handedOut.secsTo(m_now()) <= kLoginFormMinutes * 60;
    m_loginTokenTurns.erase(known->turn);
    m_loginTokens.erase(known);
    return fresh;
}

PortalSessions::Throttle PortalSessions::throttled(const QString &login, const QString &peer)
{
    const std::lock_guard guard(m_lock);
    const QDateTime now = m_now();
    forgetOldFailures(now);
    const QDateTime since = now.addSecs(-kFailureWindowMinutes * 60);
    for (const QString &key :
         {QStringLiteral("login:") + login, QStringLiteral("endereco:") + peer}) {
        // Looked up, never added: a name tried is kept only once it fails.
        const auto times = m_failures.find(key);
        if (times == m_failures.end())
            continue;
        times->removeIf([&](const QDateTime &time) { return time < since; });
        if (times->size() < kMaxFailures)
            continue;
        QDateTime &told = m_pausesTold[key];
        const bool newlyPaused = !told.isValid() || told < since;
        if (newlyPaused)
            told = now;
        return {true, newlyPaused};
    }
    return {};
}

void PortalSessions::failed(const QString &login, const QString &peer)
{
    const std::lock_guard guard(m_lock);
    const QDateTime now = m_now();
    forgetOldFailures(now);
    m_failures[QStringLiteral("login:") + login].append(now);
    m_failures[QStringLiteral("endereco:") + peer].append(now);
}

qsizetype PortalSessions::guessersKept() const
{
    const std::lock_guard guard(m_lock);
    return m_failures.size() + m_pausesTold.size();
}

// A pass over everything kept, once a minute at most: what is older than the window goes.
void PortalSessions::forgetOldFailures(const QDateTime &now)
{
    if (m_nextForgetting.isValid() && now < m_nextForgetting)
        return;
    m_nextForgetting = now.addSecs(60);
    const QDateTime since = now.addSecs(-kFailureWindowMinutes * 60);
    // Each list is in time order: its last failure is its newest.
    m_failures.removeIf([&](const auto &kept) { return kept.value().last() < since; });
    m_pausesTold.removeIf([&](const auto &kept) { return kept.value() < since; });
}
