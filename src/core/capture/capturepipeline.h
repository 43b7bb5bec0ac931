#pragma once

#include "capture/diskspacewatch.h"
#include "capture/linedecoder.h"
#include "capture/rawjournal.h"
#include "input/calllink.h"
#include "input/recordframer.h"
#include "input/recordsink.h"
#include "record/recordlayout.h"
#include "regional/regionalsettings.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"

#include <optional>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

class CaptureNotifier;

// The road of the received bytes: raw journal first, then lines, then decoded calls or kept
// rejected lines, stored together with the journal position they reach. When the store cannot be
// written the bytes wait in the journal and are stored, in order, once it works again; after a
// crash capture resumes from the last stored position.
class CapturePipeline : public QObject, public RecordSink
{
    Q_OBJECT
public:
    static constexpr int kDefaultRetryMs = 5000;
    static constexpr int kJournalRetryMs = 1000;

    CapturePipeline(CallStore &store, RawJournal &journal, CaptureNotifier &notifier,
                    const RegionalSettings &regional, const QString &station,
                    const RecordLayout &layout = RecordLayout::classic(),
                    QObject *parent = nullptr);

    // Takes what the link receives and tells its notices. A folder's records come through
    // RecordSink instead, with their files' progress.
    void attach(CallLink &link);
    // Opens the store and stores whatever the journal holds beyond the stored position.
    void start();
    // Opens the store for viewing only: another process captures for this station.
    void startViewing();
    void receive(const QByteArray &bytes);
    // The start of a record whose connection ended before the record did: kept as a rejected
    // line. It never reached the journal, so it is kept in memory until the store takes it.
    void keepCutLine(const QByteArray &bytes, const QString &reason);
    // Whole records read from a file (or a cut one), through the journal into the store with how
    // far the file has been read; false, with nothing stored, when that cannot be done now.
    bool takeFileChunk(const FileChunk &chunk) override;
    QList<FileProgress> fileProgress() override;
    bool isStoring() const { return m_live; }
    // Received and not yet stored: in the journal beyond the stored position, or waiting for it.
    qint64 waitingBytes() const { return m_journal.bytesAfter(m_stored) + m_unjournaled.size(); }
    const RecordLayout &layout() const { return m_decoder.layout(); }
    void setRetryInterval(int milliseconds) { m_retry.setInterval(milliseconds); }
    // Each stored batch of calls queues a webhook delivery with it.
    void queueWebhooks(bool queue) { m_calls.queueWebhooks(queue); }
    // Warns once when the journal's disk has less free space than this; 0: never.
    void setLowSpaceWarning(qint64 bytes) { m_diskSpace.setMinimumFreeBytes(bytes); }

    // At a stop: tries the journal once more with what waits for it; what still cannot be written
    // goes to a file in the first emergency folder that takes it. Returns false, having said
    // where the bytes went or how many were lost, when anything could not reach the journal.
    bool finish(const QStringList &emergencyFolders);

    // Tries the store again now instead of at the next retry.
    void retryStore();

signals:
    // Bytes came from the exchange (the silence alarm listens).
    void arrived();
    void callsStored(const QList<qint64> &cods);
    void storingChanged(bool storing);
    // The store failed, said once until it works again.
    void storeFailing(const QString &message);

private:
    using Notice = LineDecoder::Notice;
    struct Batch
    {
        std::vector<CaptureOutcome> outcomes;
        QList<Notice> notices;
        JournalPosition reached;
        const FileProgress *file = nullptr;
    };

    void storeCutLines();
    bool keepCutLinesAtStop();
    void process(RecordFramer &framer, const QByteArray &bytes, const JournalPosition &start,
                 Batch &batch);
    void commit(Batch &batch);
    // Lines out of the bytes, stored with the position they reach (and with the file they were
    // read from, if any); returns how many.
    qsizetype store(RecordFramer &framer, const QByteArray &bytes, const JournalPosition &start,
                    const FileProgress *file = nullptr);
    void catchUp();
    void journalWaiting();
    // Where the bytes start in the journal; none, having said why once, when it cannot take them.
    std::optional<JournalPosition> appendToJournal(const QByteArray &bytes,
                                                   const QString &whileItFails,
                                                   const FileProgress *origin = nullptr);
    // Whether the store's file was put back under capture's feet: then it is opened again and
    // takes what the journal holds beyond its position.
    bool reopenReplacedStore();
    void storeFailed(const QString &message);

    CallStore &m_store;
    CapturedCalls m_calls;
    RawJournal &m_journal;
    CaptureNotifier &m_notifier;
    LineDecoder m_decoder;
    QString m_station;

    RecordFramer m_framer;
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
    DiskSpaceWatch m_diskSpace;
};
