#pragma once

#include "capture/lineassembler.h"
#include "capture/rawjournal.h"
#include "regional/regionalsettings.h"
#include "serial/comport.h"
#include "store/callstore.h"

#include <QList>
#include <QObject>
#include <QTimer>

class CaptureNotifier;

// The road of the received bytes: raw journal first, then lines, then decoded calls or kept
// rejected lines, stored together with the journal position they reach. When the store cannot be
// written the bytes wait in the journal and are stored, in order, once it works again; after a
// crash capture resumes from the last stored position.
class CapturePipeline : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultRetryMs = 5000;

    CapturePipeline(CallStore &store, RawJournal &journal, CaptureNotifier &notifier,
                    const RegionalSettings &regional, const QString &station,
                    QObject *parent = nullptr);

    // Connects the port's events to the pipeline.
    void attach(ComPort &port);
    // Opens the store and stores whatever the journal holds beyond the stored position.
    void start();
    void receive(const QByteArray &bytes);
    bool isStoring() const { return m_live; }
    void setRetryInterval(int milliseconds) { m_retry.setInterval(milliseconds); }

    // Tries the store again now instead of at the next retry.
    void retryStore();

    // Runs a raw journal file through decoding into the store again, skipping what the store
    // already holds from it by this station's stored position: an older file than that position's
    // is skipped whole, the same file from the position on, a newer one whole. Returns how many
    // lines were stored. Throws Failure.
    qint64 replayFile(const QString &path);

signals:
    void callsStored(const QList<qint64> &cods);
    void storingChanged(bool storing);

private:
    struct Batch
    {
        std::vector<CaptureOutcome> outcomes;
        QList<QString> notices;
        JournalPosition reached;
    };

    void process(LineAssembler &assembler, const QByteArray &bytes, const JournalPosition &start,
                 Batch &batch);
    void commit(Batch &batch);
    // Lines out of the bytes, stored with the position they reach; returns how many.
    qsizetype store(LineAssembler &assembler, const QByteArray &bytes,
                    const JournalPosition &start);
    void catchUp();
    void storeFailed(const QString &message);

    CallStore &m_store;
    RawJournal &m_journal;
    CaptureNotifier &m_notifier;
    RegionalSettings m_regional;
    QString m_station;

    LineAssembler m_assembler;
    JournalPosition m_stored;
    bool m_live = false;
    bool m_storeFailureReported = false;
    bool m_journalFailureReported = false;
    QByteArray m_unjournaled; // received while neither journal nor store could be written
    QTimer m_retry;
};
