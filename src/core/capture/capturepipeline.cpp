#include "capture/capturepipeline.h"

#include "capture/capturenotifier.h"
#include "capture/pendingbytes.h"
#include "common/failure.h"
#include "record/windows1252.h"
#include "store/capturedcalls.h"

#include <QDateTime>

CapturePipeline::CapturePipeline(CallStore &store, RawJournal &journal, CaptureNotifier &notifier,
                                 const RegionalSettings &regional, const QString &station,
                                 const RecordLayout &layout, QObject *parent)
    : QObject(parent), m_store(store), m_calls(store), m_journal(journal), m_notifier(notifier),
      m_decoder(layout, regional), m_station(station), m_framer(layout.recordEnd),
      m_diskSpace(journal.directory(), notifier)
{
    m_retry.setInterval(kDefaultRetryMs);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &CapturePipeline::retryStore);
    m_journalRetry.setInterval(kJournalRetryMs);
    m_journalRetry.setSingleShot(true);
    connect(&m_journalRetry, &QTimer::timeout, this, &CapturePipeline::journalWaiting);
}

void CapturePipeline::attach(CallLink &link)
{
    connect(&link, &CallLink::records, this, &CapturePipeline::receive);
    connect(&link, &CallLink::cutRecord, this, &CapturePipeline::keepCutLine);
    const auto tell = [this](const QString &message) { m_notifier.notify(message); };
    connect(&link, &CallLink::notice, this, tell);
    connect(&link, &CallLink::portLost, this, tell);
}

void CapturePipeline::start()
{
    retryStore();
}

void CapturePipeline::startViewing()
{
    m_viewOnly = true;
    retryStore();
}

void CapturePipeline::retryStore()
{
    m_retry.stop();
    try {
        if (m_viewOnly)
            m_store.open();
        else
            catchUp();
    } catch (const Failure &error) {
        storeFailed(error.message());
        return;
    }
    const bool recovered = m_storeFailureReported;
    m_storeFailureReported = false;
    m_live = true;
    if (!m_viewOnly)
        storeCutLines();
    if (recovered) {
        m_notifier.notify(QStringLiteral("O banco de dados voltou a funcionar; as chamadas "
                                         "recebidas enquanto esteve indisponível foram gravadas."));
    }
    emit storingChanged(true);
}

// Replays the journal beyond the stored position through a fresh line buffer; when it reaches
// the end, that buffer holds the line in progress and capture goes on live from there. Records
// read from a file are stored with that file's progress, as they would have been live.
void CapturePipeline::catchUp()
{
    m_stored = m_calls.journalPosition(m_station);
    RecordFramer framer(m_decoder.layout().recordEnd);
    m_journal.replayFrom(m_stored,
                         [&](const QByteArray &chunk, const JournalPosition &start,
                             const FileProgress *origin) { store(framer, chunk, start, origin); });
    m_framer = std::move(framer);
}

void CapturePipeline::receive(const QByteArray &bytes)
{
    emit arrived();
    m_unjournaled.append(bytes);
    journalWaiting();
}

// Nothing reaches the store before it is in the journal: bytes that cannot be written yet wait
// here, in order, and go to the journal before any newer byte.
void CapturePipeline::journalWaiting()
{
    if (m_unjournaled.isEmpty())
        return;
    const auto start = appendToJournal(
        m_unjournaled, QStringLiteral("O que chega espera na memória e vai para o diário e para "
                                      "o banco assim que puder ser gravado."));
    if (!start) {
        m_journalRetry.start();
        return;
    }
    const QByteArray bytes = std::exchange(m_unjournaled, {});
    if (!m_live || reopenReplacedStore())
        return;
    try {
        store(m_framer, bytes, *start);
    } catch (const Failure &error) {
        storeFailed(error.message());
    }
}

std::optional<JournalPosition> CapturePipeline::appendToJournal(const QByteArray &bytes,
                                                                const QString &whileItFails,
                                                                const FileProgress *origin)
{
    m_diskSpace.check();
    JournalPosition start;
    try {
        start = m_journal.append(bytes, QDate::currentDate(), origin);
    } catch (const Failure &error) {
        if (!m_journalFailureReported)
            m_notifier.notify(error.message() + QStringLiteral(". ") + whileItFails);
        m_journalFailureReported = true;
        return std::nullopt;
    }
    if (m_journalFailureReported) {
        m_notifier.notify(QStringLiteral("O diário de recepção voltou a ser gravado; nada do que "
                                         "foi recebido se perdeu."));
        m_journalFailureReported = false;
    }
    return start;
}

bool CapturePipeline::reopenReplacedStore()
{
    if (!m_store.fileReplaced())
        return false;
    m_notifier.notify(QStringLiteral("O arquivo do banco de dados %1 foi apagado ou substituído "
                                     "durante a captura. Ele foi aberto de novo e recebe tudo o "
                                     "que o diário tem além da posição que ele guarda.")
                          .arg(m_store.location()));
    m_live = false;
    m_store.close();
    retryStore();
    return true;
}

bool CapturePipeline::takeFileChunk(const FileChunk &chunk)
{
    if (!m_live || !m_unjournaled.isEmpty() || reopenReplacedStore())
        return false;
    Batch batch;
    batch.reached = m_stored;
    batch.file = &chunk.progress;
    if (chunk.cut) {
        const QString reason = QStringLiteral("O arquivo %1 terminou sem o fim deste registro e "
                                              "não cresceu por um minuto")
                                   .arg(chunk.progress.path);
        const QString line = fromWindows1252(chunk.records);
        batch.outcomes.push_back(RejectedLine{QDateTime::currentDateTime(), line, reason});
        batch.notices.append({reason, line, reason});
    } else if (!chunk.records.isEmpty()) {
        emit arrived();
        const QByteArray bytes = chunk.title + chunk.records;
        const auto start = appendToJournal(
            bytes,
            QStringLiteral("Os arquivos de bilhetes são lidos de onde pararam assim que o "
                           "diário puder ser gravado."),
            &chunk.progress);
        if (!start)
            return false;
        process(m_framer, bytes, *start, batch);
    }
    try {
        commit(batch);
    } catch (const Failure &error) {
        storeFailed(error.message());
        return false;
    }
    return true;
}

QList<FileProgress> CapturePipeline::fileProgress()
{
    return m_calls.fileProgress(m_station);
}

bool CapturePipeline::finish(const QStringList &emergencyFolders)
{
    m_journalRetry.stop();
    journalWaiting();
    const bool cutLinesKept = keepCutLinesAtStop();
    if (m_unjournaled.isEmpty())
        return cutLinesKept;
    const QString amount = QStringLiteral("%1 bytes (%2 linhas)")
                               .arg(m_unjournaled.size())
                               .arg(m_framer.recordEnd().countIn(m_unjournaled));
    savePendingBytes(m_unjournaled, amount, m_station, emergencyFolders, m_notifier);
    return false;
}

void CapturePipeline::process(RecordFramer &framer, const QByteArray &bytes,
                              const JournalPosition &start, Batch &batch)
{
    const QDateTime now = QDateTime::currentDateTime();
    batch.reached = m_stored;
    framer.feed(bytes, [&](const QByteArray &raw, qsizetype endInChunk, RecordFramer::LineEnd end) {
        batch.reached = start.advancedBy(endInChunk);
        if (auto decoded = m_decoder.decode(raw, end, now, batch.notices))
            batch.outcomes.push_back(std::move(*decoded));
    });
}

qsizetype CapturePipeline::store(RecordFramer &framer, const QByteArray &bytes,
                                 const JournalPosition &start, const FileProgress *file)
{
    Batch batch;
    batch.file = file;
    process(framer, bytes, start, batch);
    commit(batch);
    return qsizetype(batch.outcomes.size());
}

void CapturePipeline::commit(Batch &batch)
{
    // Skipped lines move the position too, so that a restart does not read them again.
    if (batch.outcomes.empty() && batch.reached == m_stored && !batch.file)
        return;
    const QList<qint64> cods =
        m_calls.storeCaptured(batch.outcomes, batch.reached, m_station, batch.file);
    m_stored = batch.reached;
    for (const Notice &notice : std::as_const(batch.notices))
        m_notifier.rejected(notice.text, notice.line, notice.reason);
    if (!cods.isEmpty())
        emit callsStored(cods);
}

void CapturePipeline::keepCutLine(const QByteArray &bytes, const QString &reason)
{
    const QString line = fromWindows1252(bytes);
    m_cutLines.push_back(RejectedLine{QDateTime::currentDateTime(), line, reason});
    m_cutNotices.append({reason, line, reason});
    if (m_live)
        storeCutLines();
}

// Cut lines never reach the journal: at a stop what the store cannot take goes to the log.
bool CapturePipeline::keepCutLinesAtStop()
{
    if (m_live)
        storeCutLines();
    for (const auto &outcome : m_cutLines) {
        const auto &cut = std::get<RejectedLine>(outcome);
        m_notifier.notify(QStringLiteral("Ao parar, esta linha incompleta não pôde ser gravada "
                                         "em Rejeitados (%1): %2")
                              .arg(cut.reason, quotedText(cut.line)));
    }
    const bool kept = m_cutLines.empty();
    m_cutLines.clear();
    m_cutNotices.clear();
    return kept;
}

void CapturePipeline::storeCutLines()
{
    if (m_cutLines.empty())
        return;
    try {
        m_calls.storeCaptured(m_cutLines, {}, m_station);
    } catch (const Failure &error) {
        storeFailed(error.message());
        return;
    }
    m_cutLines.clear();
    for (const Notice &notice : std::exchange(m_cutNotices, {}))
        m_notifier.rejected(notice.text, notice.line, notice.reason);
}

void CapturePipeline::storeFailed(const QString &message)
{
    const bool wasLive = m_live;
    m_live = false;
    m_framer.clear();
    // The next try connects again: a server that went away leaves a dead connection behind.
    m_store.close();
    if (!m_storeFailureReported) {
        const QString said =
            message + QStringLiteral(". As chamadas recebidas ficam guardadas no diário de "
                                     "recepção e serão gravadas quando o banco voltar.");
        m_notifier.notify(said);
        m_storeFailureReported = true;
        emit storeFailing(said);
    }
    if (wasLive)
        emit storingChanged(false);
    m_retry.start();
}
