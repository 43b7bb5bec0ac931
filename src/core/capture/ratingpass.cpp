#include "capture/ratingpass.h"

#include "common/failure.h"

RatingPass::RatingPass(CallStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &RatingPass::rateNextBatch);
}

void RatingPass::start(const CallStore::RatingBatch &calls)
{
    m_batch = calls;
    m_batch.afterCod = 0;
    m_batch.size = 200;
    m_next.start();
}

void RatingPass::rateNextBatch()
{
    try {
        m_batch.afterCod = m_store.rateCalls(m_batch);
    } catch (const Failure &error) {
        // The calls left keep their class and cost until the next pass.
        m_next.stop();
        emit finished(error.message());
        return;
    }
    if (m_batch.afterCod == 0) {
        m_next.stop();
        emit finished(QString());
    }
}
