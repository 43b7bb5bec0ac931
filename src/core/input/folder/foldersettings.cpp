/*
 * Checks the folder and the pattern separately, so one call can report both; an empty list means
 * neither check failed.
 */
#include "input/folder/foldersettings.h"

#include <QFileInfo>

QStringList FolderSettings::problems() const
{
    QStringList found;
    if (folder.isEmpty()) {
        found << QStringLiteral("Informe a pasta dos arquivos de bilhetes ([Input] folder).");
    } else if (const QFileInfo where(folder); !where.isDir()) {
        // A path that exists but is not a folder gets its own message.
        found << (where.exists()
                      ? QStringLiteral("%1 não é uma pasta ([Input] folder).").arg(folder)
                      : QStringLiteral("A pasta %1 não existe ([Input] folder).").arg(folder));
    }
    if (pattern.isEmpty())
        found << QStringLiteral("Informe quais arquivos ler, * para todos ([Input] pattern).");
    return found;
}
