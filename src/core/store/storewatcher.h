#pragma once

#include <QObject>
#include <QSqlDriver>
#include <QTimer>

class CallStore;

// Tells when another station or desk has stored or deleted calls, without reading the table:
// PostgreSQL notifications, or on SQLite a cheap look at the file's change counter twice a second.
class StoreWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPollMs = 500;

    explicit StoreWatcher(CallStore &store, QObject *parent = nullptr);

    // Starts watching the open store; again after the store was reopened. Does nothing when the
    // store is closed.
    void start();

signals:
    void changed();

private:
    void poll();
    void notified(const QString &channel, QSqlDriver::NotificationSource source);

    CallStore &m_store;
    QTimer m_poll;
    qint64 m_dataVersion = -1;
};
