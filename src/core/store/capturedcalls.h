#pragma once

#include "call/callrow.h"
#include "call/fileprogress.h"
#include "call/journalposition.h"
#include "store/callrating.h"

#include <memory>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <vector>

class CallStore;

// What capture writes: the calls and rejected lines of each station, and how far each
// station's raw journal has been stored.
class CapturedCalls
{
public:
    explicit CapturedCalls(CallStore &store);
    ~CapturedCalls();

    // Stores the outcomes of consecutive lines, marked with the station that captured them, the
    // journal position they reach (none: the position stays) and, when they were read from a
    // file, how far that file has been read, all or nothing. Returns the Cod of each stored call.
    QList<qint64> storeCaptured(const std::vector<CaptureOutcome> &outcomes,
                                const JournalPosition &reached, const QString &station,
                                const FileProgress *file = nullptr);
    // Each batch of stored calls also queues its webhook delivery, in the same transaction.
    void queueWebhooks(bool queue) { m_queueWebhooks = queue; }
    JournalPosition journalPosition(const QString &station);
    // How far this station has read each file of its folder of call records.
    QList<FileProgress> fileProgress(const QString &station);
    // Whether the store has this call already (the same fields, from any station), or this
    // rejected line from this station.
    bool holds(const CaptureOutcome &outcome, const QString &station);
    QList<RejectedLine> rejectedLines();
    // Each capturing station and when it last received a record, the quietest first.
    QList<QPair<QString, QDateTime>> stationActivity();

    // A NUL cannot be kept in a text column; the line shows where it was.
    static QString rejectedText(const QString &line);

private:
    struct Statements;

    Statements &statements();

    CallStore &m_store;
    CallRating m_rating;
    std::unique_ptr<Statements> m_statements;
    int m_preparedOn = 0; // the store's opening the statements belong to
    bool m_queueWebhooks = false;
};
