#pragma once

#include <algorithm>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <sys/mount.h>
#include <unistd.h>

// A small filesystem of the test's own (a tmpfs), filled up when the test says: what a full disk
// does to a write. Only root may mount one.
class FullDisk
{
public:
    explicit FullDisk(const QString &folder, const char *size = "size=64k") : m_path(folder)
    {
        QDir().mkpath(m_path);
        if (::geteuid() != 0)
            m_refused = QStringLiteral("a small filesystem that fills needs root to mount a tmpfs");
        else if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, size) != 0)
            m_refused = QStringLiteral("this machine does not let the test mount a tmpfs");
    }
    ~FullDisk()
    {
        if (m_refused.isEmpty())
            ::umount(QFile::encodeName(m_path).constData());
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // Why there is none; empty when it is mounted.
    const QString &refused() const { return m_refused; }
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const { return QDir(m_path).filePath(name); }

    // Takes every block left, in a hidden file, then gives `room` bytes of it back: a write
    // larger than that goes in part, as the last blocks of a disk take it.
    void fill(qint64 room = 0) const
    {
        QFile filler(filePath(QStringLiteral(".enche")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.resize(std::max<qint64>(0, filler.size() - room));
    }

private:
    QString m_path;
    QString m_refused;
};
