#include "portalsessions.h"

#include <array>
#include <QRandomGenerator>

QByteArray PortalSessions::randomToken()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray PortalSessions::open(const PortalUser &user)
{
    const QByteArray id = randomToken();
    const std::lock_guard guard(m_lock);
    const QDateTime now = QDateTime::currentDateTime();
    // Sessions left idle are dropped as new ones come, so forgotten ones do not pile up.
    m_sessions.removeIf([&](const auto &kept) {
        return kept.value().lastSeen.secsTo(now) > qint64(m_idleMinutes) * 60;
    });
    m_sessions.insert(id, Session{user, randomToken(), now});
    return id;
}

std::optional<PortalSessions::Session> PortalSessions::find(const QByteArray &id)
{
    const std::lock_guard guard(m_lock);
    const auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    if (found->lastSeen.secsTo(now) > qint64(m_idleMinutes) * 60) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    found->lastSeen = now;
    return *found;
}

void PortalSessions::close(const QByteArray &id)
{
    const std::lock_guard guard(m_lock);
    m_sessions.remove(id);
}

bool PortalSessions::throttled(const QString &login, const QString &peer)
{
    const std::lock_guard guard(m_lock);
    const QDateTime since = QDateTime::currentDateTime().addSecs(-kFailureWindowMinutes * 60);
    for (const QString &key :
         {QStringLiteral("login:") + login, QStringLiteral("endereco:") + peer}) {
        QList<QDateTime> &times = m_failures[key];
        times.removeIf([&](const QDateTime &time) { return time < since; });
        if (times.size() >= kMaxFailures)
            return true;
    }
    return false;
}

void PortalSessions::failed(const QString &login, const QString &peer)
{
    const std::lock_guard guard(m_lock);
    const QDateTime now = QDateTime::currentDateTime();
    m_failures[QStringLiteral("login:") + login].append(now);
    m_failures[QStringLiteral("endereco:") + peer].append(now);
}
