#include "store/storewatcher.h"

#include "store/callstore.h"

#include <QSqlDriver>
#include <QSqlQuery>

StoreWatcher::StoreWatcher(CallStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &StoreWatcher::poll);
}

void StoreWatcher::start()
{
    if (!m_store.isOpen())
        return;
    QSqlDriver *driver = m_store.database().driver();
    if (driver->hasFeature(QSqlDriver::EventNotifications) &&
        m_store.database().driverName() != QLatin1String("QSQLITE")) {
        const QString channel = SqlDialect::kChangesChannel;
        if (!driver->subscribedToNotifications().contains(channel)) {
            driver->subscribeToNotification(channel);
            connect(driver, &QSqlDriver::notification, this, &StoreWatcher::notified,
                    Qt::UniqueConnection);
        }
        return;
    }
    m_dataVersion = -1;
    poll();
    m_poll.start();
}

void StoreWatcher::poll()
{
    if (!m_store.isOpen())
        return;
    QSqlQuery query(m_store.database());
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return;
    const qint64 version = query.value(0).toLongLong();
    const bool first = m_dataVersion < 0;
    const bool moved = version != m_dataVersion;
    m_dataVersion = version;
    if (!first && moved)
        emit changed();
}

void StoreWatcher::notified(const QString &, QSqlDriver::NotificationSource source)
{
    // What this connection stored itself the list already shows.
    if (source != QSqlDriver::SelfSource)
        emit changed();
}
