/*
 * Sends each capture message to three places in order: keep() stores it with the current time and
 * emits added(), the log gets it, then the notifier that shows it.
 */
#include "sessionalerts.h"

SessionAlerts::SessionAlerts(CaptureNotifier &shown, CaptureNotifier &log, QObject *parent)
    : QObject(parent), m_shown(shown), m_log(log)
{
}

void SessionAlerts::notify(const QString &message)
{
    keep(message);
    m_log.notify(message);
    m_shown.notify(message);
}

void SessionAlerts::rejected(const QString &notice, const QString &line, const QString &reason)
{
    keep(notice);
    m_log.rejected(notice, line, reason);
    m_shown.rejected(notice, line, reason);
}

void SessionAlerts::keep(const QString &message)
{
    m_alerts.prepend({QDateTime::currentDateTime(), message});
    // One message enters per call, so dropping one is enough.
    if (m_alerts.size() > kKept)
        m_alerts.removeLast();
    emit added(m_alerts.front());
}
