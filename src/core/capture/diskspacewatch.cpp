#include "capture/diskspacewatch.h"

#include "capture/capturenotifier.h"

#include <QStorageInfo>

void DiskSpaceWatch::check()
{
    if (m_minimumFreeBytes <= 0 || (m_checked.isValid() && !m_checked.hasExpired(kCheckMs)))
        return;
    m_checked.start();
    const QStorageInfo storage(m_folder);
    if (!storage.isValid())
        return;
    const bool low = storage.bytesAvailable() < m_minimumFreeBytes;
    if (low && !m_warned) {
        m_notifier.notify(QStringLiteral("Restam só %1 MB livres no disco da pasta de dados %2 "
                                         "(o aviso é dado abaixo de %3 MB). Libere espaço antes "
                                         "que o disco encha.")
                              .arg(storage.bytesAvailable() / (1024 * 1024))
                              .arg(m_folder)
                              .arg(m_minimumFreeBytes / (1024 * 1024)));
    }
    m_warned = low;
}
