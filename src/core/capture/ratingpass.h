#pragma once

#include "store/callrating.h"

#include <QObject>
#include <QTimer>

class CallStore;

// Prices calls again a small batch at a time between the event loop's other work, so that
// capture is never held back: the calls stored without a class (before the site's area code was
// set, or by an older version), or a period after a tariff correction. The window, the capture
// service's start and --rerate all price through it.
class RatingPass : public QObject
{
    Q_OBJECT
public:
    // `pauseMs` between batches: 0 when capture runs in the same process, whose events come
    // between them anyway.
    explicit RatingPass(CallStore &store, int pauseMs = 0, QObject *parent = nullptr);

    // Starts over with these calls; the batch's afterCod and size are the pass's own.
    void start(const CallRating::Batch &calls);
    bool isRunning() const { return m_next.isActive(); }

signals:
    // Every call asked for has been priced, or the store failed with this message.
    void finished(const QString &failure);

private:
    void rateNextBatch();

    CallRating m_rating;
    QTimer m_next;
    CallRating::Batch m_batch;
};
