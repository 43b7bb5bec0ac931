/*
 * Backs up the store, purges old calls into an archive and checks such an archive against its
 * record. The run functions read the settings, call one operation and word its result, with a
 * Failure giving status 1. purgeBefore is shared with the monthly reports, so its two locks and
 * the clearing of journal files hold for both ways of starting a purge.
 */
#include "commands.h"

#include "capture/rawjournal.h"
#include "common/failure.h"
#include "files/callarchive.h"
#include "store/callstore.h"
#include "store/storebackup.h"

#include <QDir>
#include <QLockFile>

int runBackup(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        CallStore store(settings->store, CallStore::Missing::Refuse);
        const BackupSummary copy = backupStore(store, commandLine.backupFile);
        QString message = QStringLiteral("Cópia gravada em %1: %2 chamadas")
                              .arg(commandLine.backupFile)
                              .arg(copy.calls);
        // An empty store has no latest day, and the message then leaves that part out.
        if (copy.lastCallDay.isValid())
            message += QStringLiteral(", a mais recente de %1")
                           .arg(copy.lastCallDay.toString(QStringLiteral("dd/MM/yyyy")));
        message += QStringLiteral(". Para restaurar, ponha a cópia no lugar do banco com a "
                                  "captura parada e inicie a captura: ela grava, do diário de "
                                  "recepção, o que chegou depois da cópia.");
        complain(message, 0);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}

PurgeRecord purgeBefore(CallStore &store, QDate day, const QString &archivePath,
                        const AppSettings &settings)
{
    // Two purges at once would each take the other's job in progress for their own.
    QDir().mkpath(settings.dataDirectory);
    // Needs the folder made above, since a lock file cannot be created in a missing one. The
    // destructor releases it on return and on a throw alike.
    QLockFile lock(QDir(settings.dataDirectory).filePath(QStringLiteral("expurgo.lock")));
    // Turns off expiry by age; with the default of 30 seconds, a second process could take over
    // the lock of a longer purge.
    lock.setStaleLockTime(0);
    // Does not wait. A lock held elsewhere ends the purge here; any other lock error goes on to
    // the store's own claim below.
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        throw Failure(QStringLiteral("Nada foi apagado: outro expurgo está em andamento neste "
                                     "computador; rode de novo quando ele terminar."));
    }
    // Nor two stations' purges of one PostgreSQL store, their monthly timers going off together.
    if (!CallPurge(store).claim()) {
        throw Failure(QStringLiteral("Nada foi apagado: outra estação está expurgando este banco; "
                                     "rode de novo quando ela terminar."));
    }
    // The journal files go last: if archiving or deleting throws, they are all still there. Those
    // that journalFilesInUse names are passed along as still needed.
    const PurgeRecord purge = purgeCallsBefore(store, day, archivePath);
    RawJournal::removeFilesBefore(settings.journalDirectory(), day,
                                  CallPurge(store).journalFilesInUse());
    return purge;
}

int runPurge(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        CallStore store(settings->store);
        const PurgeRecord purge =
            purgeBefore(store, commandLine.purgeBefore, commandLine.archiveFile, *settings);
        // The day in purge.ate is itself kept: with 01/03/2024 the last calls removed are those of
        // 29 February.
        complain(
            QStringLiteral("%1 chamadas de antes de %2 gravadas em %3 (SHA-256 %4) e "
                           "apagadas, com %5 linhas rejeitadas.")
                .arg(purge.chamadas)
                .arg(purge.ate.toString(QStringLiteral("dd/MM/yyyy")), purge.arquivo, purge.sha256)
                .arg(purge.rejeitadas),
            0);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}

int runVerifyArchive(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        CallStore store(settings->store);
        // A record that comes back is reported as matching, so a mismatch has to arrive as a
        // Failure, which gives status 1.
        const PurgeRecord purge = verifyArchive(store, commandLine.archiveFile);
        QString message = QStringLiteral("O arquivo %1 confere com o expurgo de %2: %3 chamadas "
                                         "de antes de %4")
                              .arg(commandLine.archiveFile,
                                   purge.feito.toString(QStringLiteral("dd/MM/yyyy HH:mm")))
                              .arg(purge.chamadas)
                              .arg(purge.ate.toString(QStringLiteral("dd/MM/yyyy")));
        if (!purge.concluido)
            message += QStringLiteral(" (ainda em andamento)");
        // A negative size means none is on record, so it is not mentioned; zero would be.
        if (purge.tamanho >= 0)
            message += QStringLiteral(", %1 bytes").arg(purge.tamanho);
        complain(message + QStringLiteral(", SHA-256 %1.").arg(purge.sha256), 0);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}
