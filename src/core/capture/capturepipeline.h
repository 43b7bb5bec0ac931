#pragma once

#include "capture/lineassembler.h"
#include "capture/rawjournal.h"
#include "network/networkinput.h"
#include "record/recordlayout.h"
#include "regional/regionalsettings.h"
#include "serial/comport.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class CaptureNotifier;

// What a replay did with each line of the file.
struct ReplayOutcome
{
    QString journalFile; // the journal file the replayed one is (a copy of), if known
    bool inLiveJournal = false;
    qint64 stored = 0;
    qint64 alreadyStored = 0;
    qint64 beforeStationPosition = 0;
    qint64 leftToCapture = 0;
    qint64 skipped = 0; // not records under the layout

    QString summary(const QString &path) const;
};

// The road of the received bytes: raw journal first, then lines, then decoded calls or kept
// rejected lines, stored together with the journal position they reach. When the store cannot be
// written the bytes wait in the journal and are stored, in order, once it works again; after a
// crash capture resumes from the last stored position.
class CapturePipeline : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultRetryMs = 5000;
    static constexpr int kJournalRetryMs = 1000;
    static constexpr int kSpaceCheckMs = 10000;

    CapturePipeline(CallStore &store, RawJournal &journal, CaptureNotifier &notifier,
                    const RegionalSettings &regional, const QString &station,
                    const RecordLayout &layout = RecordLayout::classic(),
                    QObject *parent = nullptr);

    // Connects the port's events to the pipeline.
    void attach(ComPort &port);
    // Hands the network input whole records of this pipeline's layout.
    void attach(NetworkInput &input);
    // Opens the store and stores whatever the journal holds beyond the stored position.
    void start();
    // Opens the store for viewing only: another process captures for this station.
    void startViewing();
    void receive(const QByteArray &bytes);
    // The start of a record whose connection ended before the record did: kept as a rejected
    // line. It never reached the journal, so it is kept in memory until the store takes it.
    void keepCutLine(const QByteArray &bytes, const QString &reason);
    bool isStoring() const { return m_live; }
    void setRetryInterval(int milliseconds) { m_retry.setInterval(milliseconds); }
    // Warns once when the journal's disk has less free space than this; 0: never.
    void setLowSpaceWarning(qint64 bytes) { m_minimumFreeBytes = bytes; }

    // At a stop: tries the journal once more with what waits for it; what still cannot be written
    // goes to a file in the first emergency folder that takes it. Returns false, having said
    // where the bytes went or how many were lost, when anything could not reach the journal.
    bool finish(const QStringList &emergencyFolders);

    // Tries the store again now instead of at the next retry.
    void retryStore();

    // Runs a raw journal file, or a copy of one under any name, through decoding into the store,
    // adding only the lines the store does not hold: none that this station's capture stored
    // before its position, none that the live journal holds (capture stores those), no call or
    // rejected line the store has already. Never moves the station's position. Throws Failure.
    ReplayOutcome replayFile(const QString &path);

signals:
    void callsStored(const QList<qint64> &cods);
    void storingChanged(bool storing);

private:
    struct Notice
    {
        QString text;
        QString line;
        QString reason;
    };
    struct Batch
    {
        std::vector<CaptureOutcome> outcomes;
        QList<Notice> notices;
        JournalPosition reached;
    };

    // Nothing for a line the layout skips.
    std::optional<CaptureOutcome> decodeLine(const QByteArray &raw, LineAssembler::LineEnd end,
                                             const QDateTime &now, QList<Notice> &notices) const;
    void storeCutLines();
    bool keepCutLinesAtStop();
    void process(LineAssembler &assembler, const QByteArray &bytes, const JournalPosition &start,
                 Batch &batch);
    void commit(Batch &batch);
    // Lines out of the bytes, stored with the position they reach; returns how many.
    qsizetype store(LineAssembler &assembler, const QByteArray &bytes,
                    const JournalPosition &start);
    void catchUp();
    void journalWaiting();
    void warnWhenSpaceIsLow();
    void storeFailed(const QString &message);

    CallStore &m_store;
    CapturedCalls m_calls;
    RawJournal &m_journal;
    CaptureNotifier &m_notifier;
    RegionalSettings m_regional;
    QString m_station;
    RecordLayout m_layout;

    LineAssembler m_assembler;
    JournalPosition m_stored;
    bool m_live = false;
    bool m_viewOnly = false;
    bool m_storeFailureReported = false;
    bool m_journalFailureReported = false;
    QByteArray m_unjournaled;               // received, not yet in the journal
    std::vector<CaptureOutcome> m_cutLines; // not yet stored
    QList<Notice> m_cutNotices;
    QTimer m_retry;
    QTimer m_journalRetry;
    qint64 m_minimumFreeBytes = 0;
    QElapsedTimer m_spaceChecked;
    bool m_spaceWarned = false;
};
