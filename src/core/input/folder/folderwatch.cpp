/*
 * Keeps one non-blocking inotify descriptor with a single watch on a folder. After watch() opens
 * it, take() empties its queue into a set of names and stop() closes it; a negative descriptor
 * means not watching. When the folder itself goes, take() closes the descriptor, so the caller has
 * to call watch() again.
 */
#include "input/folder/folderwatch.h"

#include <cerrno>
#include <QFile>
#include <sys/inotify.h>
#include <unistd.h>

FolderWatch::~FolderWatch()
{
    stop();
}

bool FolderWatch::watch(const QString &folder)
{
    stop();
    m_descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_descriptor < 0)
        return false;
    constexpr uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_ONLYDIR;
    if (::inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), kEvents) < 0) {
        stop();
        return false;
    }
    return true;
}

void FolderWatch::stop()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

FolderWatch::Changes FolderWatch::take()
{
    Changes changes;
    if (m_descriptor < 0)
        return changes;
    alignas(inotify_event) char buffer[64 * 1024];
    bool folderGone = false;
    for (;;) {
        // Once the queue is empty the read fails instead of waiting, which ends the loop.
        const ssize_t count = ::read(m_descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        for (ssize_t at = 0; at < count;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW)
                changes.everything = true;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                folderGone = true;
            if (event->len > 0)
                changes.names.insert(QFile::decodeName(event->name));
            // Events differ in length: a 16-byte header with a name field of 16 bytes puts the
            // next event 32 bytes on.
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    // The folder itself went away: it is watched again when it is back.
    if (folderGone) {
        stop();
        changes.everything = true;
    }
    return changes;
}
