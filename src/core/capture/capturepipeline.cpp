#include "capture/capturepipeline.h"

#include "capture/capturenotifier.h"
#include "common/failure.h"
#include "common/systemerror.h"
#include "record/tbilhete.h"
#include "record/windows1252.h"
#include "store/capturedcalls.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

namespace {

const QString kBreakMessage = QStringLiteral("Evento no OnBreak !!!!!! ");
const QString kRxFlagMessage = QStringLiteral("Evento no Rx Flag !!!!!! ");

} // namespace

CapturePipeline::CapturePipeline(CallStore &store, RawJournal &journal, CaptureNotifier &notifier,
                                 const RegionalSettings &regional, const QString &station,
                                 const RecordLayout &layout, QObject *parent)
    : QObject(parent), m_store(store), m_calls(store), m_journal(journal), m_notifier(notifier),
      m_regional(regional), m_station(station), m_layout(layout), m_assembler(layout.recordEnd)
{
    m_retry.setInterval(kDefaultRetryMs);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &CapturePipeline::retryStore);
    m_journalRetry.setInterval(kJournalRetryMs);
    m_journalRetry.setSingleShot(true);
    connect(&m_journalRetry, &QTimer::timeout, this, &CapturePipeline::journalWaiting);
}

void CapturePipeline::attach(ComPort &port)
{
    connect(&port, &ComPort::rxChar, this, &CapturePipeline::receive);
    connect(&port, &ComPort::lineError, this,
            [this](ComPort::LineErrors errors) { m_notifier.notify(describeLineErrors(errors)); });
    connect(&port, &ComPort::breakReceived, this, [this] { m_notifier.notify(kBreakMessage); });
    connect(&port, &ComPort::rxFlag, this, [this] { m_notifier.notify(kRxFlagMessage); });
    connect(&port, &ComPort::portLost, this,
            [this](const QString &message) { m_notifier.notify(message); });
}

void CapturePipeline::attach(NetworkInput &input)
{
    input.setTerminator(m_assembler.terminator());
    connect(&input, &NetworkInput::received, this, &CapturePipeline::receive);
    connect(&input, &NetworkInput::cutLine, this, &CapturePipeline::keepCutLine);
    connect(&input, &NetworkInput::notice, this,
            [this](const QString &message) { m_notifier.notify(message); });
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
// the end, that buffer holds the line in progress and capture goes on live from there.
void CapturePipeline::catchUp()
{
    m_stored = m_calls.journalPosition(m_station);
    LineAssembler assembler(m_layout.recordEnd);
    m_journal.readFrom(m_stored, [&](const QByteArray &chunk, const JournalPosition &start) {
        store(assembler, chunk, start);
    });
    m_assembler = std::move(assembler);
}

ReplayOutcome CapturePipeline::replayFile(const QString &path)
{
    const JournalPosition stored = m_calls.journalPosition(m_station);
    const JournalCopy copy = m_journal.identify(path);
    ReplayOutcome outcome;
    outcome.journalFile = copy.name;
    outcome.inLiveJournal = copy.liveLength > 0;
    const QDateTime now = QDateTime::currentDateTime();
    LineAssembler assembler(m_layout.recordEnd);
    RawJournal::readFile(path, {copy.name, 0},
                         [&](const QByteArray &chunk, const JournalPosition &start) {
                             std::vector<CaptureOutcome> fresh;
                             QList<Notice> notices;
                             assembler.feed(chunk, [&](const QByteArray &raw, qsizetype endInChunk,
                                                       LineAssembler::LineEnd end) {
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
                                 auto decoded = decodeLine(raw, end, now, notices);
                                 if (!decoded)
                                     ++outcome.skipped;
                                 else if (m_calls.holds(*decoded, m_station))
                                     ++outcome.alreadyStored;
                                 else
                                     fresh.push_back(std::move(*decoded));
                             });
                             // The station's position is live capture's: a replay never moves it.
                             m_calls.storeCaptured(fresh, {}, m_station);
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

void CapturePipeline::receive(const QByteArray &bytes)
{
    m_unjournaled.append(bytes);
    journalWaiting();
}

// Nothing reaches the store before it is in the journal: bytes that cannot be written yet wait
// here, in order, and go to the journal before any newer byte.
void CapturePipeline::journalWaiting()
{
    if (m_unjournaled.isEmpty())
        return;
    warnWhenSpaceIsLow();
    JournalPosition start;
    try {
        start = m_journal.append(m_unjournaled, QDate::currentDate());
    } catch (const Failure &error) {
        if (!m_journalFailureReported) {
            m_notifier.notify(error.message() +
                              QStringLiteral(". O que chega espera na memória e vai para o diário "
                                             "e para o banco assim que puder ser gravado."));
        }
        m_journalFailureReported = true;
        m_journalRetry.start();
        return;
    }
    const QByteArray bytes = std::exchange(m_unjournaled, {});
    if (m_journalFailureReported) {
        m_notifier.notify(QStringLiteral("O diário de recepção voltou a ser gravado; nada do que "
                                         "foi recebido se perdeu."));
        m_journalFailureReported = false;
    }
    if (!m_live)
        return;
    if (m_store.fileReplaced()) {
        m_notifier.notify(
            QStringLiteral("O arquivo do banco de dados %1 foi apagado ou substituído "
                           "durante a captura. Ele foi aberto de novo e recebe tudo o "
                           "que o diário tem além da posição que ele guarda.")
                .arg(m_store.location()));
        m_live = false;
        m_store.close();
        retryStore();
        return;
    }
    try {
        store(m_assembler, bytes, start);
    } catch (const Failure &error) {
        storeFailed(error.message());
    }
}

void CapturePipeline::warnWhenSpaceIsLow()
{
    if (m_minimumFreeBytes <= 0 ||
        (m_spaceChecked.isValid() && !m_spaceChecked.hasExpired(kSpaceCheckMs)))
        return;
    m_spaceChecked.start();
    const QStorageInfo storage(m_journal.directory());
    if (!storage.isValid())
        return;
    const bool low = storage.bytesAvailable() < m_minimumFreeBytes;
    if (low && !m_spaceWarned) {
        m_notifier.notify(QStringLiteral("Restam só %1 MB livres no disco da pasta de dados %2 "
                                         "(o aviso é dado abaixo de %3 MB). Libere espaço antes "
                                         "que o disco encha.")
                              .arg(storage.bytesAvailable() / (1024 * 1024))
                              .arg(m_journal.directory())
                              .arg(m_minimumFreeBytes / (1024 * 1024)));
    }
    m_spaceWarned = low;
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
                               .arg(m_unjournaled.count(m_assembler.terminator()));
    const QString name =
        QStringLiteral("bilhetador-pendente-%1-%2.raw")
            .arg(m_station,
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QStringList failures;
    for (const QString &folder : emergencyFolders) {
        const QString path = QDir(folder).filePath(name);
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(m_unjournaled) == m_unjournaled.size() &&
            file.commit()) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            m_notifier.notify(QStringLiteral("Ao parar, %1 recebidos não puderam ir para o diário "
                                             "de recepção; foram salvos em %2. Grave-os com "
                                             "bilhetador --replay %2")
                                  .arg(amount, path));
            return false;
        }
        failures << QStringLiteral("%1: %2").arg(path, systemReason(file.errorString()));
    }
    m_notifier.notify(QStringLiteral("Ao parar, %1 recebidos não puderam ser salvos em lugar "
                                     "nenhum e se perderam (%2).")
                          .arg(amount, failures.join(QStringLiteral("; "))));
    return false;
}

std::optional<CaptureOutcome> CapturePipeline::decodeLine(const QByteArray &raw,
                                                          LineAssembler::LineEnd end,
                                                          const QDateTime &now,
                                                          QList<Notice> &notices) const
{
    const QString line = fromWindows1252(raw);
    if (end == LineAssembler::LineEnd::Overflow) {
        const QString reason = QStringLiteral("Linha sem %1 com mais de %2 caracteres")
                                   .arg(recordEndName(m_layout.recordEnd))
                                   .arg(LineAssembler::kMaxLineLength);
        notices.append({reason, line, reason});
        return RejectedLine{now, line, reason};
    }
    DecodedLine decoded = m_layout.decode(line, m_regional, now.date());
    if (decoded.skipped)
        return std::nullopt;
    if (decoded.call)
        return std::move(*decoded.call);
    notices.append({decoded.notice, line, decoded.reason});
    return RejectedLine{now, line, decoded.reason};
}

void CapturePipeline::process(LineAssembler &assembler, const QByteArray &bytes,
                              const JournalPosition &start, Batch &batch)
{
    const QDateTime now = QDateTime::currentDateTime();
    batch.reached = m_stored;
    assembler.feed(bytes,
                   [&](const QByteArray &raw, qsizetype endInChunk, LineAssembler::LineEnd end) {
                       batch.reached = start.advancedBy(endInChunk);
                       if (auto decoded = decodeLine(raw, end, now, batch.notices))
                           batch.outcomes.push_back(std::move(*decoded));
                   });
}

qsizetype CapturePipeline::store(LineAssembler &assembler, const QByteArray &bytes,
                                 const JournalPosition &start)
{
    Batch batch;
    process(assembler, bytes, start, batch);
    commit(batch);
    return qsizetype(batch.outcomes.size());
}

void CapturePipeline::commit(Batch &batch)
{
    // Skipped lines move the position too, so that a restart does not read them again.
    if (batch.outcomes.empty() && batch.reached == m_stored)
        return;
    const QList<qint64> cods = m_calls.storeCaptured(batch.outcomes, batch.reached, m_station);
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
                                         "em Rejeitados (%1): \"%2\"")
                              .arg(cut.reason, cut.line));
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
    m_assembler.clear();
    // The next try connects again: a server that went away leaves a dead connection behind.
    m_store.close();
    if (!m_storeFailureReported) {
        m_notifier.notify(message +
                          QStringLiteral(". As chamadas recebidas ficam guardadas no diário de "
                                         "recepção e serão gravadas quando o banco voltar."));
        m_storeFailureReported = true;
    }
    if (wasLive)
        emit storingChanged(false);
    m_retry.start();
}
