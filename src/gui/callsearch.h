#pragma once

#include "store/callquery.h"
#include "store/storeconfig.h"

#include <atomic>
#include <cstdint>
#include <QObject>
#include <QThread>

class CallSearchWorker;

// The query window's questions, answered on a thread of their own over a connection of their
// own, so that a question over millions of calls never holds the window: the totals and the
// first rows. A question not begun when a newer one is asked is never run; an answer to an
// older question is the window's to drop, by its number.
class CallSearch : public QObject
{
    Q_OBJECT
public:
    explicit CallSearch(const StoreConfig &config, QObject *parent = nullptr);
    // Waits for the question being answered, if any.
    ~CallSearch() override;

    // The question's number, larger than every one before it. `maskDigits`: as the store
    // shows numbers now.
    quint64 ask(const CallFilter &filter, CallQuery::Column sortColumn, bool ascending,
                int firstRows, int maskDigits);

signals:
    void found(quint64 number, const CallFilter &filter, const CallQuery::Totals &totals,
               const QList<QueriedCall> &firstRows);
    void failed(quint64 number, const QString &message);

private:
    QThread m_thread;
    CallSearchWorker *m_worker;
    std::atomic<quint64> m_latest{0};
};
