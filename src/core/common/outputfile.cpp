#include "common/outputfile.h"

#include <QFileInfo>
#include <QSaveFile>

OutputFile::OutputFile(const QString &path)
{
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() && !target.isDir())
        m_file = std::make_unique<QFile>(path);
    else
        m_file = std::make_unique<QSaveFile>(path);
}

bool OutputFile::open()
{
    return m_file->open(QIODevice::WriteOnly);
}

bool OutputFile::commit()
{
    // What is still in the buffer is written here: QSaveFile's commit would put the file in
    // place even when that last write fails (a full disk left an empty export said to be made).
    // A flush the disk takes only in part keeps the rest, which a second one writes or refuses
    // with the system's reason.
    if (!m_file->flush()) {
        m_file->unsetError();
        if (!m_file->flush())
            m_failure = m_file->errorString();
    }
    auto *saveFile = qobject_cast<QSaveFile *>(m_file.get());
    if (!saveFile)
        return m_failure.isEmpty() && m_file->error() == QFileDevice::NoError;
    if (!m_failure.isEmpty()) {
        saveFile->cancelWriting();
        saveFile->commit();
        return false;
    }
    return saveFile->commit();
}

bool writeWhole(QIODevice &device, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 written = device.write(bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}
