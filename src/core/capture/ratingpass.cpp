#include "capture/ratingpass.h"

#include "common/failure.h"

RatingPass::RatingPass(CallStore &store, int pauseMs, QObject *parent)
    : QObject(parent), m_rating(store)
{
    // The pause is counted from the end of a batch, however long the batch took.
    m_next.setSingleShot(true);
    m_next.setInterval(pauseMs);
    connect(&m_next, &QTimer::timeout, this, &RatingPass::rateNextBatch);
}

void RatingPass::start(const CallRating::Batch &calls)
{
    m_batch = calls;
    m_batch.afterCod = 0;
    m_batch.size = CallRating::Batch().size;
    m_next.start();
}

void RatingPass::rateNextBatch()
{
    try {
        m_batch.afterCod = m_rating.rateBatch(m_batch);
    } catch (const Failure &error) {
        // The calls left keep their class and cost until the next pass.
        m_next.stop();
        emit finished(error.message());
        return;
    }
    if (m_batch.afterCod == 0)
        emit finished(QString());
    else
        m_next.start();
}
