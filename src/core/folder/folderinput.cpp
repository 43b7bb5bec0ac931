#include "folder/folderinput.h"

#include "common/failure.h"
#include "common/systemerror.h"
#include "record/windows1252.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

// The order the files were made in: their birth where the file system keeps it, else their last
// change; the name settles a tie.
bool madeBefore(const QFileInfo &a, const QFileInfo &b)
{
    const auto made = [](const QFileInfo &info) {
        const QDateTime birth = info.birthTime();
        return birth.isValid() ? birth : info.lastModified();
    };
    const QDateTime first = made(a);
    const QDateTime second = made(b);
    if (first != second)
        return first < second;
    return a.fileName() < b.fileName();
}

} // namespace

FolderInput::FolderInput(QObject *parent) : CallLink(parent)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &FolderInput::poll);
}

FolderInput::~FolderInput() = default;

void FolderInput::applySettings(const FolderSettings &settings)
{
    const bool reopen = m_open;
    if (reopen)
        close();
    m_settings = settings;
    if (reopen)
        open();
}

void FolderInput::setDelivery(Delivery deliver, ProgressLoader load)
{
    m_deliver = std::move(deliver);
    m_load = std::move(load);
}

QString FolderInput::origin() const
{
    return QStringLiteral("dos arquivos %1 da pasta %2").arg(m_settings.pattern, m_settings.folder);
}

void FolderInput::open()
{
    if (m_open)
        return;
    if (m_settings.folder.isEmpty())
        throw Failure(QStringLiteral("Informe a pasta dos arquivos de bilhetes ([Input] folder)"));
    const QFileInfo folder(m_settings.folder);
    if (!folder.isDir()) {
        throw Failure(folder.exists()
                          ? QStringLiteral("%1 não é uma pasta").arg(m_settings.folder)
                          : QStringLiteral("A pasta %1 não existe").arg(m_settings.folder));
    }
    if (!folder.isReadable() || !folder.isExecutable())
        throw Failure(QStringLiteral("Sem permissão para ler a pasta %1").arg(m_settings.folder));
    m_files.clear();
    m_unreadable.clear();
    m_folderMissing = false;
    if (m_load) {
        for (const FileProgress &progress : m_load())
            m_files[progress.path].progress = progress;
    }
    m_open = true;
    m_poll.start();
    emit afterOpen();
    QTimer::singleShot(0, this, &FolderInput::poll);
}

void FolderInput::close()
{
    if (!m_open)
        return;
    m_poll.stop();
    m_open = false;
    emit afterClose();
}

void FolderInput::poll()
{
    if (!m_open || !m_deliver)
        return;
    QDir folder(m_settings.folder);
    if (!folder.exists()) {
        if (!m_folderMissing) {
            emit notice(QStringLiteral("A pasta %1 não existe mais; os arquivos serão lidos quando "
                                       "ela voltar.")
                            .arg(m_settings.folder));
        }
        m_folderMissing = true;
        return;
    }
    m_folderMissing = false;
    QFileInfoList files =
        folder.entryInfoList({m_settings.pattern}, QDir::Files | QDir::NoDotAndDotDot);
    std::sort(files.begin(), files.end(), madeBefore);
    for (const QFileInfo &info : std::as_const(files)) {
        if (!readFile(info))
            return;
    }
}

bool FolderInput::readFile(const QFileInfo &info)
{
    const QString path = info.absoluteFilePath();
    FileState &state = m_files[path];
    const bool changed = info.size() != state.seenSize || info.lastModified() != state.seenModified;
    const bool unfinished = state.progress.position < info.size();
    if (!changed && !unfinished)
        return true;
    QFile file(path);
    struct stat status = {};
    if (!file.open(QIODevice::ReadOnly) || ::fstat(file.handle(), &status) != 0) {
        if (!m_unreadable.contains(path)) {
            emit notice(QStringLiteral("Não foi possível ler o arquivo %1: %2.")
                            .arg(path, systemReason(file.errorString())));
            m_unreadable.insert(path);
        }
        return true;
    }
    m_unreadable.remove(path);
    const qint64 size = status.st_size;
    if (size != state.seenSize) {
        state.unchanged.start();
        state.seenSize = size;
    }
    state.seenModified = info.lastModified();
    const QString identity = QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino);
    if (startsOver(file, state, identity, size)) {
        state.title.clear();
        state.titleSought = false;
    }
    state.progress.path = path;
    state.progress.identity = identity;

    while (state.progress.position < size) {
        const qint64 from = state.progress.position;
        if (!file.seek(from))
            return true;
        const QByteArray bytes = file.read(std::min(kChunkBytes, size - from));
        if (bytes.isEmpty())
            return true;
        Chunk chunk;
        qsizetype whole = m_recordEnd.lastIn(bytes) + 1;
        if (whole == 0) {
            // A record longer than any is handed on as it is: the line buffer cuts it.
            if (bytes.size() < kChunkBytes) {
                if (state.unchanged.elapsed() < m_unfinishedWaitMs)
                    return true;
                chunk.cut = true;
            }
            whole = bytes.size();
        }
        chunk.records = bytes.left(whole);
        // Each chunk reads alone, as the journal replays it after a stop: one that starts past
        // the file's title line says it again.
        if (!chunk.cut && from > 0)
            chunk.title = titleOf(file, state);
        chunk.progress = state.progress;
        chunk.progress.position = from + whole;
        chunk.progress.ending = endingHash(file, chunk.progress.position);
        if (!m_deliver(chunk))
            return false;
        state.progress = chunk.progress;
        emit received(chunk.records);
    }
    return true;
}

// Whether the file is another than the one read up to the stored position, and must be read
// from its start: put in its place, cut short, or rewritten.
bool FolderInput::startsOver(QFile &file, FileState &state, const QString &identity, qint64 size)
{
    FileProgress &progress = state.progress;
    if (progress.position == 0)
        return false;
    QString why;
    if (progress.identity != identity)
        why = QStringLiteral("foi substituído por outro");
    else if (size < progress.position)
        why = QStringLiteral("ficou menor do que o já lido");
    else if (endingHash(file, progress.position) != progress.ending)
        why = QStringLiteral("foi reescrito");
    else
        return false;
    emit notice(QStringLiteral("O arquivo %1 %2; ele é lido de novo desde o início.")
                    .arg(progress.path, why));
    progress.position = 0;
    progress.ending.clear();
    return true;
}

QByteArray FolderInput::endingHash(QFile &file, qint64 position)
{
    const qint64 from = std::max<qint64>(0, position - kEndingBytes);
    if (!file.seek(from))
        return {};
    return QCryptographicHash::hash(file.read(position - from), QCryptographicHash::Sha256);
}

// The first line of the file's start that the layout's title pattern matches, with its end.
QByteArray FolderInput::titleOf(QFile &file, FileState &state) const
{
    if (state.titleSought || !m_title.isValid() || m_title.pattern().isEmpty())
        return state.title;
    state.titleSought = true;
    if (!file.seek(0))
        return {};
    const QByteArray start = file.read(kChunkBytes);
    qsizetype lineStart = 0;
    while (lineStart < start.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < start.size() && !m_recordEnd.ends.contains(start[lineEnd]))
            ++lineEnd;
        if (lineEnd == start.size())
            break;
        const QByteArray line = start.mid(lineStart, lineEnd - lineStart + 1);
        if (m_title.match(fromWindows1252(line.trimmed())).hasMatch()) {
            state.title = line;
            break;
        }
        lineStart = lineEnd + 1;
    }
    return state.title;
}
