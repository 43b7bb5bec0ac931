#pragma once

#include <map>
#include <mutex>
#include <QDateTime>
#include <QList>
#include <QString>

class CallStore;

// What a monitoring system asks of the store, read from what the store keeps counted (the
// summaries, the queues' state index) so that a store of many millions of calls answers at once.
struct StoreFigures
{
    struct Station
    {
        QString estacao;
        qint64 calls = 0;
        qint64 rejected = 0;
        QDateTime lastRecord; // when its capture last received one; invalid: never
    };
    bool read = true;        // false: the store could not be read, and nothing else is known
    QList<Station> stations; // in the order of their names
    qint64 mailPending = 0;
    qint64 mailFailed = 0;
    qint64 webhooksPending = 0;
    qint64 webhooksFailed = 0;
};

// Reads the figures, keeping the calls per station of the days before yesterday between reads:
// the summaries of a store of ten million calls take a fifth of a second to add up, the last two
// days' a few rows. What was kept is added up again when the count of the calls before then
// changes (a purge, an old file imported) and every new day; a call of those days moved to
// another station without any count changing shows at the next day's first read. Shared by the
// portal's threads.
class StoreFiguresReader
{
public:
    // Throws Failure when the store cannot be read.
    StoreFigures read(CallStore &store, QDate today);

private:
    std::mutex m_lock;
    QDate m_since;        // the first day not kept
    qint64 m_anchor = -1; // the calls not in those days when kept: all calls less theirs
    std::map<QString, qint64> m_before; // by station, the calls before m_since
};
