#pragma once

#include <functional>
#include <QObject>
#include <QString>
#include <QTimer>

class CallStore;

// Makes this month's partition and the next ones' (MonthPartitions::kMonthsAhead) when a program
// that runs for months starts, and again every day, so that a call never waits for its month:
// the capture service and the portal each keep one. Nothing on SQLite or on a table of the
// earlier form. What fails is told to `report` and tried again the next day: the months are made
// ahead of need, and a call of a month without one is kept in the default partition meanwhile.
class MonthPartitionUpkeep : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 24 * 60 * 60 * 1000;

    MonthPartitionUpkeep(CallStore &store, std::function<void(const QString &)> report,
                         QObject *parent = nullptr);

    void start();
    void ensure();

private:
    CallStore &m_store;
    std::function<void(const QString &)> m_report;
    QTimer m_timer;
};
