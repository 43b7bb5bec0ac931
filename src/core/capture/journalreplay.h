#pragma once

#include "capture/linedecoder.h"

#include <QString>

class CallStore;
class RawJournal;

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

// Runs a raw journal file, or a copy of one under any name, through decoding into the store,
// adding only the lines the store does not hold: none that this station's capture stored
// before its position, none that the live journal holds (capture stores those), no call or
// rejected line the store has already. Never moves the station's position. With
// `queueWebhooks`, each stored batch is queued for the webhook receiver, as capture does; the
// capture's courier sends it. Throws Failure.
ReplayOutcome replayJournalFile(const QString &path, CallStore &store, const RawJournal &journal,
                                const LineDecoder &decoder, const QString &station,
                                bool queueWebhooks = false);
