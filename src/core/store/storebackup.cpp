#include "store/storebackup.h"

#include "common/failure.h"
#include "common/systemerror.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <cerrno>
#include <cstdio>
#include <QFileInfo>
#include <QTemporaryFile>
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
    // SQLite writes the copy into an empty file of its own name; it becomes `path` by a rename,
    // so that a backup cut short never replaces a good one.
    QTemporaryFile copy(path + QStringLiteral(".XXXXXX"));
    if (!copy.open())
        throw Failure(QStringLiteral("%1: %2").arg(what, systemReason(copy.errorString())));
    copy.close();
    try {
        runSql(store, QStringLiteral("VACUUM INTO ?"), {copy.fileName()}, what);
    } catch (const Failure &) {
        // A copy cut short by a full disk leaves its rollback journal beside it.
        QFile::remove(copy.fileName() + QStringLiteral("-journal"));
        throw;
    }
    if (!copy.open() || ::fsync(copy.handle()) != 0)
        throw Failure(QStringLiteral("%1: %2").arg(what, systemReason(errno)));
    copy.close();
    if (std::rename(QFile::encodeName(copy.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0)
        throw Failure(QStringLiteral("%1: %2").arg(what, systemReason(errno)));
    copy.setAutoRemove(false);

    StoreConfig copyConfig;
    copyConfig.database = path;
    CallStore written(copyConfig, QStringLiteral("copia-%1").arg(path));
    QSqlQuery summary = runSql(
        written, QStringLiteral("SELECT COUNT(*), MAX(Data_Final) FROM Tbl_Simples"), {}, what);
    summary.next();
    return {summary.value(0).toLongLong(), written.dialect().readDate(summary.value(1))};
}
