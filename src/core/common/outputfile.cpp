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
    if (auto *saveFile = qobject_cast<QSaveFile *>(m_file.get()))
        return saveFile->commit();
    return m_file->flush() && m_file->error() == QFileDevice::NoError;
}
