#include "capture/capturepipeline.h"

#include "capture/capturenotifier.h"
#include "common/failure.h"
#include "record/tbilhete.h"
#include "record/windows1252.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

const QString kBreakMessage = QStringLiteral("Evento no OnBreak !!!!!! ");
const QString kRxFlagMessage = QStringLiteral("Evento no Rx Flag !!!!!! ");

} // namespace

CapturePipeline::CapturePipeline(CallStore &store, RawJournal &journal, CaptureNotifier &notifier,
                                 const RegionalSettings &regional, const QString &station,
                                 QObject *parent)
    : QObject(parent), m_store(store), m_journal(journal), m_notifier(notifier),
      m_regional(regional), m_station(station)
{
    m_retry.setInterval(kDefaultRetryMs);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &CapturePipeline::retryStore);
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

void CapturePipeline::start()
{
    retryStore();
}

void CapturePipeline::retryStore()
{
    m_retry.stop();
    try {
        catchUp();
    } catch (const Failure &error) {
        storeFailed(error.message());
        return;
    }
    const bool recovered = m_storeFailureReported;
    m_storeFailureReported = false;
    m_live = true;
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
    m_stored = m_store.journalPosition(m_station);
    LineAssembler assembler;
    m_journal.readFrom(m_stored, [&](const QByteArray &chunk, const JournalPosition &start) {
        store(assembler, chunk, start);
    });
    if (!m_unjournaled.isEmpty()) {
        store(assembler, m_unjournaled, {});
        m_unjournaled.clear();
    }
    m_assembler = std::move(assembler);
}

qint64 CapturePipeline::replayFile(const QString &path)
{
    m_stored = m_store.journalPosition(m_station);
    const QString name = QFileInfo(path).fileName();
    qint64 offset = 0;
    if (!m_stored.isNull() && name < m_stored.file)
        return 0;
    if (name == m_stored.file)
        offset = m_stored.offset;
    LineAssembler assembler;
    qint64 lines = 0;
    RawJournal::readFile(path, {name, offset},
                         [&](const QByteArray &chunk, const JournalPosition &start) {
                             lines += store(assembler, chunk, start);
                         });
    return lines;
}

void CapturePipeline::receive(const QByteArray &bytes)
{
    JournalPosition start;
    try {
        start = m_journal.append(bytes, QDate::currentDate());
        m_journalFailureReported = false;
    } catch (const Failure &error) {
        if (!m_journalFailureReported)
            m_notifier.notify(error.message());
        m_journalFailureReported = true;
    }
    if (!m_live) {
        if (start.isNull())
            m_unjournaled.append(bytes);
        return;
    }
    try {
        store(m_assembler, bytes, start);
    } catch (const Failure &error) {
        if (start.isNull())
            m_unjournaled.append(bytes);
        storeFailed(error.message());
    }
}

void CapturePipeline::process(LineAssembler &assembler, const QByteArray &bytes,
                              const JournalPosition &start, Batch &batch)
{
    const QDateTime now = QDateTime::currentDateTime();
    batch.reached = m_stored;
    assembler.feed(
        bytes, [&](const QByteArray &raw, qsizetype endInChunk, LineAssembler::LineEnd end) {
            const QString line = fromWindows1252(raw);
            if (!start.isNull())
                batch.reached = start.advancedBy(endInChunk);
            if (end == LineAssembler::LineEnd::Overflow) {
                const QString reason = QStringLiteral("Linha sem CR com mais de %1 caracteres")
                                           .arg(LineAssembler::kMaxLineLength);
                batch.outcomes.emplace_back(RejectedLine{now, line, reason});
                batch.notices.append(reason);
                return;
            }
            DecodedLine decoded = decodeCallRecord(line, m_regional, now.date());
            if (decoded.call) {
                batch.outcomes.emplace_back(std::move(*decoded.call));
            } else {
                batch.outcomes.emplace_back(RejectedLine{now, line, decoded.reason});
                batch.notices.append(decoded.notice);
            }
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
    if (batch.outcomes.empty())
        return;
    const QList<qint64> cods = m_store.storeCaptured(batch.outcomes, batch.reached, m_station);
    m_stored = batch.reached;
    for (const QString &notice : std::as_const(batch.notices))
        m_notifier.notify(notice);
    if (!cods.isEmpty())
        emit callsStored(cods);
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
