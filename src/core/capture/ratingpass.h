#pragma once

#include "store/callstore.h"

#include <QObject>
#include <QTimer>

// Prices calls again a small batch at a time between the event loop's other work, so that
// capture in the same process is never held back: the calls stored without a class (before
// the site's area code was set, or by an older version), or a period after a tariff correction.
class RatingPass : public QObject
{
    Q_OBJECT
public:
    explicit RatingPass(CallStore &store, QObject *parent = nullptr);

    // Starts over with these calls; the batch's afterCod and size are the pass's own.
    void start(const CallStore::RatingBatch &calls);
    bool isRunning() const { return m_next.isActive(); }

signals:
    // Every call asked for has been priced, or the store failed with this message.
    void finished(const QString &failure);

private:
    void rateNextBatch();

    CallStore &m_store;
    QTimer m_next;
    CallStore::RatingBatch m_batch;
};
