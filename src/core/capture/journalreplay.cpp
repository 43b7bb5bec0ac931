#include "capture/journalreplay.h"

#include "capture/rawjournal.h"
#include "store/capturedcalls.h"

ReplayOutcome replayJournalFile(const QString &path, CallStore &store, const RawJournal &journal,
                                const LineDecoder &decoder, const QString &station,
                                bool queueWebhooks)
{
    CapturedCalls calls(store);
    calls.queueWebhooks(queueWebhooks);
    const JournalPosition stored = calls.journalPosition(station);
    const JournalCopy copy = journal.identify(path);
    ReplayOutcome outcome;
    outcome.journalFile = copy.name;
    outcome.inLiveJournal = copy.liveLength > 0;
    const QDateTime now = QDateTime::currentDateTime();
    RecordFramer framer(decoder.layout().recordEnd);
    RawJournal::readFile(path, {copy.name, 0},
                         [&](const QByteArray &chunk, const JournalPosition &start) {
                             std::vector<CaptureOutcome> fresh;
                             QList<LineDecoder::Notice> notices;
                             framer.feed(chunk, [&](const QByteArray &raw, qsizetype endInChunk,
                                                    RecordFramer::LineEnd end) {
                                 const qint64 lineEnd = start.offset + endInChunk;
                                 if (!copy.name.isEmpty() && !stored.isNull() &&
                                     (copy.name < stored.file ||
                                      (copy.name == stored.file && lineEnd <= stored.offset))) {
                                     ++outcome.beforeStationPosition;
                                     return;
                                 }
                                 // Capture stores these from the live journal itself.
                                 if (lineEnd <= copy.liveLength) {
                                     ++outcome.leftToCapture;
                                     return;
                                 }
                                 auto decoded = decoder.decode(raw, end, now, notices);
                                 if (!decoded)
                                     ++outcome.skipped;
                                 else if (calls.holds(*decoded, station))
                                     ++outcome.alreadyStored;
                                 else
                                     fresh.push_back(std::move(*decoded));
                             });
                             // The station's position is live capture's: a replay never moves it.
                             calls.storeCaptured(fresh, {}, station);
                             outcome.stored += qint64(fresh.size());
                         });
    return outcome;
}

QString ReplayOutcome::summary(const QString &path) const
{
    QString text = QStringLiteral("%1: %2 linhas gravadas").arg(path).arg(stored);
    if (!journalFile.isEmpty()) {
        text += inLiveJournal
                    ? QStringLiteral(" (é uma cópia do diário %1 desta estação)").arg(journalFile)
                    : QStringLiteral(" (lido como o diário %1)").arg(journalFile);
    }
    text += QStringLiteral("; %1 já estavam no banco").arg(alreadyStored);
    if (skipped > 0)
        text += QStringLiteral("; %1 não são bilhetes no leiaute e foram ignoradas").arg(skipped);
    if (beforeStationPosition > 0) {
        text += QStringLiteral("; %1 ficam antes da posição já gravada pela captura desta estação")
                    .arg(beforeStationPosition);
    }
    if (leftToCapture > 0) {
        text += QStringLiteral("; %1 estão no diário desta estação e serão gravadas pela captura")
                    .arg(leftToCapture);
    }
    return text + u'.';
}
