#include "store/storebackup.h"

#include "common/failure.h"
#include "common/systemerror.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <cerrno>
#include <cstdio>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

BackupSummary backupStore(CallStore &store, const QString &path)
{
    const QString what = QStringLiteral("Não foi possível gravar a cópia %1").arg(path);
    if (store.isPostgres()) {
        throw Failure(QStringLiteral("O banco está no PostgreSQL: faça a cópia com o pg_dump "
                                     "(pg_dump -Fc -f %1 %2) e restaure com o pg_restore.")
                          .arg(path, store.config().database));
    }
    if (QFileInfo(path).isDir())
        throw Failure(QStringLiteral("%1: é uma pasta").arg(what));
    // SQLite writes the copy into an empty file of a fixed name beside `path`, which becomes
    // `path` by a rename: a backup cut short never replaces a good one, and a backup killed
    // midway leaves one file, which the next one writes over, never a whole copy more each time.
    const QString partial = path + QStringLiteral(".parcial");
    auto removePartial = [&] {
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral("-journal"));
    };
    auto failed = [&](const QString &reason) {
        removePartial();
        return Failure(QStringLiteral("%1: %2").arg(what, reason));
    };
    removePartial();
    QFile copy(partial);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        throw failed(systemReason(copy.errorString()));
    copy.close();
    try {
        runSql(store, QStringLiteral("VACUUM INTO ?"), {partial}, what);
    } catch (const Failure &) {
        removePartial();
        throw;
    }
    if (!copy.open(QIODevice::ReadOnly) || ::fsync(copy.handle()) != 0)
        throw failed(systemReason(errno));
    copy.close();
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) !=
        0)
        throw failed(systemReason(errno));

    StoreConfig copyConfig;
    copyConfig.database = path;
    CallStore written(copyConfig, QStringLiteral("copia-%1").arg(path));
    QSqlQuery summary = runSql(
        written, QStringLiteral("SELECT COUNT(*), MAX(Data_Final) FROM Tbl_Simples"), {}, what);
    summary.next();
    return {summary.value(0).toLongLong(), written.dialect().readDate(summary.value(1))};
}
