#pragma once

#include <QElapsedTimer>
#include <QString>

class CaptureNotifier;

// Warns once when a folder's disk has less free space than a minimum, and again after it had
// enough; looks at most every kCheckMs.
class DiskSpaceWatch
{
public:
    static constexpr int kCheckMs = 10000;

    DiskSpaceWatch(QString folder, CaptureNotifier &notifier)
        : m_folder(std::move(folder)), m_notifier(notifier)
    {
    }

    // 0: never warn.
    void setMinimumFreeBytes(qint64 bytes) { m_minimumFreeBytes = bytes; }
    void check();

private:
    QString m_folder;
    CaptureNotifier &m_notifier;
    qint64 m_minimumFreeBytes = 0;
    QElapsedTimer m_checked;
    bool m_warned = false;
};
