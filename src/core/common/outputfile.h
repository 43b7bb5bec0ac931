#pragma once

#include <memory>
#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

// A file written whole or not at all: a regular file is written beside the target and takes its
// place only when complete; a device or a pipe (/dev/null, a FIFO a reader waits on) is written
// directly, never replaced by a regular file.
class OutputFile
{
public:
    explicit OutputFile(const QString &path);

    bool open();
    QFileDevice &device() { return *m_file; }
    // Puts a regular file in place, or flushes a device; false when that failed.
    bool commit();
    QString errorString() const { return m_failure.isEmpty() ? m_file->errorString() : m_failure; }

private:
    std::unique_ptr<QFileDevice> m_file;
    QString m_failure; // why the last of the buffer could not be written
};

// Writes all of `bytes`, or fails with the system's reason in the device's errorString(): a disk
// with less room than the write takes a part of it and Qt says no more than "Unknown error", so
// what is left is written again, which the system takes or refuses saying why.
bool writeWhole(QIODevice &device, QByteArrayView bytes);
