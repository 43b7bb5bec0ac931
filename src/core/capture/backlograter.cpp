#include "capture/backlograter.h"

#include "common/failure.h"
#include "store/callstore.h"

BacklogRater::BacklogRater(CallStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &BacklogRater::rateNextBatch);
}

void BacklogRater::start()
{
    m_afterCod = 0;
    m_next.start();
}

void BacklogRater::rateNextBatch()
{
    try {
        CallStore::RatingBatch batch;
        batch.onlyUnrated = true;
        batch.afterCod = m_afterCod;
        batch.size = 200;
        m_afterCod = m_store.rateCalls(batch);
    } catch (const Failure &) {
        // The store is busy or away; the calls keep no class until the next start.
        m_next.stop();
        return;
    }
    if (m_afterCod == 0)
        m_next.stop();
}
