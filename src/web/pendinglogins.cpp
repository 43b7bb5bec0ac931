/*
 * Keeps two tables in memory under one mutex, halfway logins by token and offered secrets by key,
 * both stamped by the clock m_now. A login's token can also be the key of its secret, which is why
 * dropping the login in find or close drops the offer too. Nothing runs on a timer: stale entries
 * go when they are looked up, or when an insert calls makeRoom first.
 */
#include "pendinglogins.h"

#include <algorithm>

namespace {

QDateTime sinceOf(const PendingLogins::Pending &pending)
{
    return pending.since;
}

QDateTime sinceOf(const std::pair<QByteArray, QDateTime> &offer)
{
    return offer.second;
}

} // namespace

// Counts whole seconds: with kMinutes at 10, an age of 600 still passes and 601 does not.
bool PendingLogins::fresh(const QDateTime &since, const QDateTime &now) const
{
    return since.secsTo(now) <= qint64(kMinutes) * 60;
}

// Old entries go as new ones come; someone asking without end only pushes out the oldest.
template <typename Value>
void PendingLogins::makeRoom(QHash<QByteArray, Value> &kept, const QDateTime &now)
{
    // The caller must hold m_lock. Stale entries go first, so a live one is pushed out only when
    // the table is still full.
    kept.removeIf([&](const auto &each) { return !fresh(sinceOf(each.value()), now); });
    while (kept.size() >= kKept) {
        kept.erase(
            std::min_element(kept.begin(), kept.end(), [](const Value &one, const Value &other) {
                return sinceOf(one) < sinceOf(other);
            }));
    }
}

QByteArray PendingLogins::open(const PortalUser &user, bool mustEnrol)
{
    const QByteArray token = PortalSessions::randomToken();
    const std::lock_guard guard(m_lock);
    const QDateTime now = m_now();
    makeRoom(m_pending, now);
    m_pending.insert(token, Pending{user, PortalSessions::randomToken(), now, mustEnrol});
    return token;
}

std::optional<PendingLogins::Pending> PendingLogins::find(const QByteArray &token)
{
    const std::lock_guard guard(m_lock);
    const auto found = m_pending.constFind(token);
    if (found == m_pending.cend())
        return std::nullopt;
    if (!fresh(found->since, m_now())) {
        m_pending.erase(found);
        m_offers.remove(token);
        return std::nullopt;
    }
    // A copy, so the caller can use it after the lock is released.
    return *found;
}

void PendingLogins::close(const QByteArray &token)
{
    const std::lock_guard guard(m_lock);
    m_pending.remove(token);
    m_offers.remove(token);
}

void PendingLogins::offer(const QByteArray &key, const QByteArray &secret)
{
    const std::lock_guard guard(m_lock);
    const QDateTime now = m_now();
    makeRoom(m_offers, now);
    m_offers.insert(key, {secret, now});
}

std::optional<QByteArray> PendingLogins::offered(const QByteArray &key)
{
    const std::lock_guard guard(m_lock);
    const auto found = m_offers.constFind(key);
    if (found == m_offers.cend())
        return std::nullopt;
    if (!fresh(found->second, m_now())) {
        m_offers.erase(found);
        return std::nullopt;
    }
    return found->first;
}

void PendingLogins::withdraw(const QByteArray &key)
{
    const std::lock_guard guard(m_lock);
    m_offers.remove(key);
}
