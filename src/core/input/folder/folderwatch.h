#pragma once

#include <QSet>
#include <QString>

// The names of a folder's entries that changed (written, made, removed, renamed), as the kernel
// tells them: a folder of thousands of files already read costs nothing while nothing happens.
// Where it cannot watch (no watches left) it says so; where the kernel is not told (a network
// file system) nothing comes: the folder is looked at whole now and then all the same.
class FolderWatch
{
public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // False when the folder cannot be watched.
    bool watch(const QString &folder);
    void stop();
    bool watching() const { return m_descriptor >= 0; }

    struct Changes
    {
        QSet<QString> names;
        bool everything = false; // too many to tell, or the folder itself went away
    };
    // What changed since the last call; never waits. Nothing while not watching.
    Changes take();

private:
    int m_descriptor = -1;
};
