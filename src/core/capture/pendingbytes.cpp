#include "capture/pendingbytes.h"

#include "capture/capturenotifier.h"
#include "common/outputfile.h"
#include "common/systemerror.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

void savePendingBytes(const QByteArray &bytes, const QString &amount, const QString &station,
                      const QStringList &folders, CaptureNotifier &notifier)
{
    const QString name =
        QStringLiteral("bilhetador-pendente-%1-%2.raw")
            .arg(station, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QStringList failures;
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(name);
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && writeWhole(file, bytes) && file.commit()) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            notifier.notify(QStringLiteral("Ao parar, %1 recebidos não puderam ir para o diário "
                                           "de recepção; foram salvos em %2. Grave-os com "
                                           "bilhetador --replay %2")
                                .arg(amount, path));
            return;
        }
        failures << QStringLiteral("%1: %2").arg(path, systemReason(file.errorString()));
    }
    notifier.notify(QStringLiteral("Ao parar, %1 recebidos não puderam ser salvos em lugar "
                                   "nenhum e se perderam (%2).")
                        .arg(amount, failures.join(QStringLiteral("; "))));
}
