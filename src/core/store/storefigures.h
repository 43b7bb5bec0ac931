#pragma once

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
    QList<Station> stations; // in the order of their names
    qint64 mailPending = 0;
    qint64 mailFailed = 0;
    qint64 webhooksPending = 0;
    qint64 webhooksFailed = 0;
};

// Throws Failure when the store cannot be read.
StoreFigures readStoreFigures(CallStore &store);
