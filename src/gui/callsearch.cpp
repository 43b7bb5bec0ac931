/*
 * Keeps slow store queries off the window's thread. ask() gives a question its number, raises
 * m_latest to it and queues run() on the worker. The worker compares that number with the shared
 * m_latest to skip work already overtaken, and its signals cross back through CallSearch's own.
 */
#include "callsearch.h"

#include "common/failure.h"
#include "store/callstore.h"

#include <memory>

// Lives on the search's thread: its store connection is made, used and closed there.
class CallSearchWorker : public QObject
{
    Q_OBJECT
public:
    CallSearchWorker(const StoreConfig &config, const std::atomic<quint64> &latest)
        : m_config(config), m_latest(latest)
    {
    }

    void run(quint64 number, const CallFilter &filter, CallQuery::Column sortColumn, bool ascending,
             int firstRows, int maskDigits)
    {
        // With 1 running and 2 and 3 queued, m_latest is 3: 2 returns here without a signal, and 3
        // runs.
        if (number < m_latest.load())
            return;
        try {
            // Made at the first question run, since the constructor runs on the window's thread.
            // If this throws, m_store stays empty and the next question tries again.
            if (!m_store) {
                m_store = std::make_unique<CallStore>(
                    m_config, QStringLiteral("search-%1").arg(quintptr(this), 0, 16),
                    CallStore::Missing::Refuse);
            }
            m_store->setMaskDigits(maskDigits);
            CallQuery query(*m_store, filter);
            const CallQuery::Totals totals = query.totals();
            // A newer question may have come while the totals were counted; found() then goes out
            // with no rows. Otherwise the page is cut to the calls there are: 200 rows asked of 35
            // calls reads 35.
            const QList<QueriedCall> rows =
                number < m_latest.load()
                    ? QList<QueriedCall>()
                    : query.pageOf(sortColumn, ascending, 0,
                                   int(std::min<qint64>(firstRows, totals.calls)), totals.calls);
            emit found(number, filter, totals, rows);
        } catch (const Failure &error) {
            emit failed(number, error.message());
        }
    }

signals:
    void found(quint64 number, const CallFilter &filter, const CallQuery::Totals &totals,
               const QList<QueriedCall> &firstRows);
    void failed(quint64 number, const QString &message);

private:
    StoreConfig m_config;
    const std::atomic<quint64> &m_latest;
    std::unique_ptr<CallStore> m_store;
};

CallSearch::CallSearch(const StoreConfig &config, QObject *parent)
    : QObject(parent), m_worker(new CallSearchWorker(config, m_latest))
{
    m_worker->moveToThread(&m_thread);
    // Deleting the worker as its thread finishes closes the store on the thread that opened it.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &CallSearchWorker::found, this, &CallSearch::found);
    connect(m_worker, &CallSearchWorker::failed, this, &CallSearch::failed);
    m_thread.setObjectName(QStringLiteral("call search"));
    m_thread.start();
}

CallSearch::~CallSearch()
{
    m_latest.store(UINT64_MAX); // the questions still queued are not run
    m_thread.quit();
    // The worker reads m_latest by reference, so the thread must end before the members go.
    m_thread.wait();
}

quint64 CallSearch::ask(const CallFilter &filter, CallQuery::Column sortColumn, bool ascending,
                        int firstRows, int maskDigits)
{
    const quint64 number = m_latest.fetch_add(1) + 1;
    // The lambda holds copies, as the caller's filter may be gone when it runs.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, number, filter, sortColumn, ascending, firstRows, maskDigits] {
            worker->run(number, filter, sortColumn, ascending, firstRows, maskDigits);
        },
        Qt::QueuedConnection);
    return number;
}

#include "callsearch.moc"
