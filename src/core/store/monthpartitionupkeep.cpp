/*
 * Runs MonthPartitions::ensureMonths once at start and then on each timeout of a daily timer,
 * passing any failure text to the callback.
 */
#include "store/monthpartitionupkeep.h"

#include "common/failure.h"
#include "store/callstore.h"
#include "store/monthpartitions.h"

#include <QDate>

MonthPartitionUpkeep::MonthPartitionUpkeep(CallStore &store,
                                           std::function<void(const QString &)> report,
                                           QObject *parent)
    : QObject(parent), m_store(store), m_report(std::move(report))
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MonthPartitionUpkeep::ensure);
}

void MonthPartitionUpkeep::start()
{
    // The timer's first timeout comes only after a whole interval, so the first run is made here.
    ensure();
    m_timer.start();
}

void MonthPartitionUpkeep::ensure()
{
    if (!m_store.isPostgres())
        return;
    try {
        m_store.open();
        MonthPartitions months(m_store.database());
        if (!months.isPartitioned())
            return;
        // On 31 December the range ends on 28 or 29 February, so December, January and February
        // are covered.
        const QDate today = QDate::currentDate();
        const QString problem =
            months.ensureMonths(today, today.addMonths(MonthPartitions::kMonthsAhead));
        if (!problem.isEmpty())
            m_report(problem);
    } catch (const Failure &error) {
        m_report(error.message());
    }
}
