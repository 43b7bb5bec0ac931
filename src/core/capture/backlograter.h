#pragma once

#include <QObject>
#include <QTimer>

class CallStore;

// Gives the calls stored without a class (before the site's area code was set, or by an older
// version) their class and cost, a small batch at a time between the event loop's other work,
// so capture is never held back for long.
class BacklogRater : public QObject
{
    Q_OBJECT
public:
    explicit BacklogRater(CallStore &store, QObject *parent = nullptr);

    void start();
    bool isRunning() const { return m_next.isActive(); }

private:
    void rateNextBatch();

    CallStore &m_store;
    QTimer m_next;
    qint64 m_afterCod = 0;
};
