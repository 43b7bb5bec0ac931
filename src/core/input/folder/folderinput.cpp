/*
 * Turns the files of one folder into chunks for a sink, one pass per timer tick. A pass in poll()
 * collects the names that may have changed, looks them up, moves the progress of renamed files,
 * finishes those that left, then reads the rest in order of making. The steps depend on that
 * order, as the later ones trust the paths the earlier ones corrected. Two maps carry the state
 * between passes: m_files holds progress by identity, m_identityAt says which identity sits at a
 * path. A refused delivery ends the pass, and the next one starts from the store's progress.
 */
#include "input/folder/folderinput.h"

#include "common/failure.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

// Device 2049 and inode 131 give "2049:131". An inode number is unique only within its file
// system, so the device is needed too. A rename within the file system keeps both, which is how a
// file is recognised under a new name.
QString identityOf(const struct stat &status)
{
    return QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino);
}

// The order the files were made in: their birth where the file system keeps it, else their last
// change; the name settles a tie.
QDateTime madeAt(const QString &path)
{
    const QFileInfo info(path);
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth : info.lastModified();
}

} // namespace

FolderInput::FolderInput(RecordSink &sink, const RecordEnd &recordEnd,
                         const QRegularExpression &title, QObject *parent)
    : CallLink(parent), m_sink(sink), m_recordEnd(recordEnd), m_title(title)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &FolderInput::poll);
}

FolderInput::~FolderInput() = default;

void FolderInput::applySettings(const FolderSettings &settings)
{
    // The old folder is closed before its settings are replaced. If open() then throws over the
    // new ones, the input stays closed and holds the new settings.
    const bool reopen = m_open;
    if (reopen)
        close();
    m_settings = settings;
    if (reopen)
        open();
}

QString FolderInput::origin() const
{
    return QStringLiteral("dos arquivos %1 da pasta %2").arg(m_settings.pattern, m_settings.folder);
}

void FolderInput::open()
{
    if (m_open)
        return;
    if (const QStringList problems = m_settings.problems(); !problems.isEmpty())
        throw Failure(problems.join(u' '));
    // Listing a folder takes read permission, and looking up the entries in it takes execute
    // permission.
    const QFileInfo folder(m_settings.folder);
    if (!folder.isReadable() || !folder.isExecutable())
        throw Failure(QStringLiteral("Sem permissão para ler a pasta %1").arg(m_settings.folder));
    m_pattern = QRegularExpression(QRegularExpression::wildcardToRegularExpression(
        m_settings.pattern, QRegularExpression::UnanchoredWildcardConversion));
    // The whole name has to match: with *.txt, "a.txt" is read and "a.txt.bak" is not. Unanchored,
    // the pattern would take both.
    m_pattern.setPattern(QRegularExpression::anchoredPattern(m_pattern.pattern()));
    // Done before m_open is set, so a store that throws here leaves the input closed with its
    // timer stopped.
    loadProgress();
    m_said.clear();
    m_folderMissing = false;
    m_watch.watch(m_settings.folder);
    m_open = true;
    m_poll.start();
    emit afterOpen();
    // The first pass runs from the event loop right after open() returns, without waiting a whole
    // interval. If the input is closed by then, poll() returns at once.
    QTimer::singleShot(0, this, &FolderInput::poll);
}

void FolderInput::close()
{
    if (!m_open)
        return;
    m_poll.stop();
    m_watch.stop();
    m_open = false;
    emit afterClose();
}

// What is in memory is dropped for what the store holds: after the sink refused, the store may
// hold more than memory knows (taken from the journal) or less.
void FolderInput::loadProgress()
{
    const QList<FileProgress> stored = m_sink.fileProgress();
    m_files.clear();
    m_identityAt.clear();
    m_waiting.clear();
    for (const FileProgress &progress : stored) {
        FileState &state = m_files[progress.identity];
        // Of two stored entries with one identity the farther position wins: 500 and 1200 give
        // 1200 in either order. The empty identity lets the first entry in even at position 0.
        if (state.progress.identity.isEmpty() || progress.position > state.progress.position) {
            // The path of the entry that lost goes too, or one identity would stay listed at two
            // paths.
            m_identityAt.remove(state.progress.path);
            state.progress = progress;
            m_identityAt[progress.path] = progress.identity;
        }
    }
    // Reached only if the store answered: when fileProgress() throws, the flag stays set and the
    // next poll tries again.
    m_reload = false;
    m_wholeLookDue = true;
}

void FolderInput::poll()
{
    if (!m_open)
        return;
    if (m_reload) {
        try {
            loadProgress();
        } catch (const Failure &) {
            return; // the store is away: the sink says so
        }
    }
    if (!QFileInfo(m_settings.folder).isDir()) {
        if (!m_folderMissing) {
            emit notice(QStringLiteral("A pasta %1 não existe mais; os arquivos serão lidos quando "
                                       "ela voltar.")
                            .arg(m_settings.folder));
        }
        m_folderMissing = true;
        // A kernel watch belongs to the folder itself, not to its path, so a folder made again
        // under this path needs a new one.
        m_watch.stop();
        return;
    }
    m_folderMissing = false;
    // A new watch tells nothing of what happened before it was set, so a whole look has to catch
    // that.
    if (!m_watch.watching() && m_watch.watch(m_settings.folder))
        m_wholeLookDue = true;
    // Taking empties the queue, so these names are not offered again. If a refused delivery ends
    // this pass, the reload it asks for makes the next look a whole one and finds them.
    const FolderWatch::Changes changes = m_watch.take();
    const bool whole =
        m_wholeLookDue || changes.everything || m_sinceWholeLook.hasExpired(m_wholeLookEvery);
    const QStringList names = namesToLook(changes, whole);
    // A whole look goes on even with no names, because the known files may all have left.
    if (names.isEmpty() && !whole)
        return;
    QElapsedTimer took;
    took.start();
    const std::vector<Seen> seen = look(names);
    if (!followMoves(seen))
        return;
    if (!finishDeparted(names, seen, whole) || !readInOrder(seen))
        return;
    if (whole) {
        m_wholeLookDue = false;
        m_sinceWholeLook.start();
        // With a poll interval of 1000 ms, a look of 3 ms gives 300, raised to 1000; one of 20 ms
        // gives 2000; one of 900 ms gives 90000, cut to 60000.
        m_wholeLookEvery = std::clamp<qint64>(took.elapsed() * kWholeLookShare, m_poll.interval(),
                                              kMaxWholeLookMs);
    }
}

QStringList FolderInput::namesToLook(const FolderWatch::Changes &changes, bool whole) const
{
    const QDir folder(m_settings.folder);
    QStringList names;
    if (whole) {
        // QDir::System brings in pipes, sockets and devices, so that look() can tell of them.
        names = folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    } else {
        // Files with an unfinished last record are added though nothing happened to them, since
        // for these the passing of time matters as well.
        names = changes.names.values();
        for (const QString &path : m_waiting)
            names << QFileInfo(path).fileName();
    }
    // A file known by its path is looked at whatever its name: it may have gone.
    names.removeIf([&](const QString &name) {
        return name.startsWith(u'.') ||
               (!m_pattern.match(name).hasMatch() && !m_identityAt.contains(folder.filePath(name)));
    });
    // A waiting file that has also changed is listed twice, and would be read twice in one pass.
    names.removeDuplicates();
    return names;
}

std::vector<FolderInput::Seen> FolderInput::look(const QStringList &names)
{
    const QDir folder(m_settings.folder);
    std::vector<Seen> seen;
    for (const QString &name : names) {
        // A known file whose name no longer matches, say old.csv after the pattern became *.txt,
        // is left out here, so finishDeparted() takes it as departed.
        if (!m_pattern.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        struct stat status = {};
        // Asking by path avoids opening the entry, and opening a pipe could block. Links are
        // followed, so a link gives the identity of its target. An entry that vanished since the
        // listing fails here and counts as not seen.
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISDIR(status.st_mode))
            continue;
        if (!S_ISREG(status.st_mode)) {
            if (!m_said.contains(path)) {
                emit notice(QStringLiteral("%1 não é um arquivo comum (é um pipe, um soquete ou "
                                           "um dispositivo) e não é lido.")
                                .arg(path));
                m_said.insert(path);
            }
            continue;
        }
        // Seconds are widened before the multiplication: 12 s and 5 ns give 12000000005.
        seen.push_back({path, identityOf(status), qint64(status.st_size),
                        qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec});
    }
    return seen;
}

bool FolderInput::deliver(const FileChunk &chunk)
{
    if (m_sink.takeFileChunk(chunk))
        return true;
    // The chunk is not kept for another try: the next poll goes back to what the store holds.
    m_reload = true;
    return false;
}

// A file renamed goes on where it was: its progress moves to its new name before anything is
// read, so that a file taking its old name cannot take its progress.
bool FolderInput::followMoves(const std::vector<Seen> &seen)
{
    for (const Seen &file : seen) {
        const auto state = m_files.find(file.identity);
        if (state == m_files.end() || state->progress.path == file.path)
            continue;
        const QString before = state->progress.path;
        // With nothing read yet no chunk is sent and the move is made in memory alone. Otherwise
        // the sink has to accept it before memory changes.
        if (state->progress.position > 0) {
            FileChunk moved;
            moved.progress = state->progress;
            moved.progress.path = file.path;
            moved.progress.movedFrom = before;
            if (!deliver(moved))
                return false;
        }
        // Two files may have swapped names. Once the first has moved from a to b, b belongs to it;
        // when the second moves from b to a, this test keeps it from erasing that entry.
        if (m_identityAt.value(before) == file.identity)
            m_identityAt.remove(before);
        m_waiting.remove(before);
        state->progress.path = file.path;
        m_identityAt[file.path] = file.identity;
    }
    return true;
}

// A file put where another was: the other one is looked for among the departed.
QStringList FolderInput::takeReplaced(const std::vector<Seen> &seen)
{
    QSet<QString> identities;
    for (const Seen &file : seen)
        identities.insert(file.identity);
    QStringList displaced;
    for (const Seen &file : seen) {
        const QString before = m_identityAt.value(file.path);
        // A former holder that is itself among the files seen has not departed: followMoves()
        // dealt with its new name.
        if (before.isEmpty() || before == file.identity || identities.contains(before))
            continue;
        displaced << before;
        // The newcomer holds the name from here on, which is how finishDeparted() tells a replaced
        // file from one that just vanished.
        m_identityAt[file.path] = file.identity;
    }
    return displaced;
}

// Files that left the names looked at: one renamed to a name still read is followed there; one
// renamed out of the pattern (a rotation) is read to its end where it is now; one that went away
// with bytes unread is told.
bool FolderInput::finishDeparted(const QStringList &looked, const std::vector<Seen> &seen,
                                 bool whole)
{
    QSet<QString> present;
    for (const Seen &file : seen)
        present.insert(file.path);
    QStringList departed = takeReplaced(seen);
    const QDir folder(m_settings.folder);
    // A partial look says nothing about paths it did not check, so only the names looked at can be
    // found missing. The lists are copies, so the loop can take entries out of the map.
    const QStringList paths = whole ? m_identityAt.keys() : [&] {
        QStringList named;
        for (const QString &name : looked)
            named << folder.filePath(name);
        return named;
    }();
    for (const QString &path : paths) {
        if (!present.contains(path) && m_identityAt.contains(path)) {
            departed << m_identityAt.take(path);
            m_waiting.remove(path);
        }
    }
    if (departed.isEmpty())
        return true;
    // Where each departed file is now, if still in the folder under a name not looked at.
    QHash<QString, QString> elsewhere;
    // Hidden names are included because a rotation may add a leading dot. This lookup of the whole
    // folder is made only when something has departed.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QString path = folder.filePath(name);
        struct stat status = {};
        if (!present.contains(path) && ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
            S_ISREG(status.st_mode))
            elsewhere.insert(identityOf(status), path);
    }
    for (const QString &identity : std::as_const(departed)) {
        FileState &state = m_files[identity];
        const QString before = state.progress.path;
        if (const QString now = elsewhere.value(identity); !now.isEmpty()) {
            const QFileInfo info(now);
            // The time is brought to the unit of Seen: 1500 ms becomes 1500000000 ns, without the
            // digits below a millisecond.
            const Seen file{now, identity, info.size(),
                            info.lastModified().toMSecsSinceEpoch() * 1'000'000};
            // The old name goes with the progress just for this read, and is cleared on success
            // and on refusal alike so that later chunks do not repeat the move.
            state.progress.movedFrom = before;
            const bool read = readFile(file, state);
            state.progress.movedFrom.clear();
            if (!read)
                return false;
            // Renamed after the folder was listed, to a name still read: followed there.
            if (m_pattern.match(info.fileName()).hasMatch()) {
                m_identityAt[now] = identity;
                continue;
            }
            // A file of 1000 bytes read up to 940 is told with 60 bytes left over.
            if (state.progress.position < file.size) {
                emit notice(QStringLiteral("O arquivo %1 saiu dos arquivos lidos (agora %2) com "
                                           "%3 bytes sem o fim de um registro, que não são lidos.")
                                .arg(before, now)
                                .arg(file.size - state.progress.position));
            }
        } else if (state.seenSize > state.progress.position) {
            // The file can no longer be measured, so its last seen size counts: 5000 seen and 4200
            // read leave 800. A file read to the end and then deleted passes without notice.
            emit notice(QStringLiteral("O arquivo %1 saiu da pasta com %2 bytes ainda não lidos.")
                            .arg(before)
                            .arg(state.seenSize - state.progress.position));
        } else if (state.progress.position > 0 && m_identityAt.contains(before)) {
            emit notice(QStringLiteral("O arquivo %1 foi substituído por outro; ele é lido de novo "
                                       "desde o início.")
                            .arg(before));
        }
        // No longer followed: its inode may be given to the next file made, which is read from
        // its start.
        m_files.remove(identity);
    }
    return true;
}

bool FolderInput::readInOrder(const std::vector<Seen> &seen)
{
    std::vector<std::pair<QDateTime, const Seen *>> order;
    for (const Seen &file : seen) {
        const FileState &state = m_files[file.identity];
        // A file not met before has an empty identity. Known ones are taken if their size or time
        // changed or bytes remain, so a finished, untouched file costs no further lookup.
        if (state.progress.identity.isEmpty() || file.size != state.seenSize ||
            file.modified != state.seenModified || state.progress.position < file.size)
            order.emplace_back(madeAt(file.path), &file);
    }
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second->path < b.second->path;
    });
    for (const auto &[made, file] : order) {
        FileState &state = m_files[file->identity];
        if (state.progress.identity.isEmpty()) {
            state.progress.identity = file->identity;
            state.progress.path = file->path;
            m_identityAt[file->path] = file->identity;
        }
        // Stopping at the first refusal keeps the order: the records of a later file do not get
        // ahead of those still unread here.
        if (!readFile(*file, state))
            return false;
    }
    return true;
}
