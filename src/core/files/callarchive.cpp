#include "files/callarchive.h"

#include "common/failure.h"
#include "files/archivefile.h"
#include "files/callexport.h"
#include "store/callquery.h"
#include "store/monthpurge.h"

#include <algorithm>
#include <QFile>
#include <QFileInfo>

namespace {

QString dayText(QDate day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// The purge this one goes on with, if one was left "em andamento"; throws Failure when another
// one must be finished first.
std::optional<PurgeRecord> pendingPurge(CallPurge &purge, QDate day, const QString &archive)
{
    std::optional<PurgeRecord> pending = purge.inProgress();
    if (!pending)
        return std::nullopt;
    if (pending->sha256.isEmpty() && pending->arquivo != archive) {
        // Killed before its archive was proven: it deleted nothing, and is given up with what it
        // wrote, calls all still in the store.
        QFile::remove(pending->arquivo + QStringLiteral(".parcial"));
        QFile::remove(pending->arquivo);
        purge.discard(pending->cod);
        return std::nullopt;
    }
    if (pending->arquivo != archive || pending->ate != day) {
        throw Failure(
            QStringLiteral("Nada foi apagado: o expurgo das chamadas de antes de %1 "
                           "para o arquivo %2 não terminou; termine-o antes com "
                           "--purge-before %3 --archive %2")
                .arg(dayText(pending->ate), pending->arquivo, pending->ate.toString(Qt::ISODate)));
    }
    return pending;
}

// Whether the archive is the one the purge recorded; throws Failure naming what differs.
void checkAgainstRecord(const PurgeRecord &purge, const QString &path)
{
    const ArchiveProof onDisk = readArchiveProof(path);
    if (purge.tamanho >= 0 && onDisk.size != purge.tamanho) {
        throw Failure(QStringLiteral("o arquivo %1 tem %2 bytes, e o expurgo de %3 registrou %4")
                          .arg(path)
                          .arg(onDisk.size)
                          .arg(dayText(purge.feito.date()))
                          .arg(purge.tamanho));
    }
    if (onDisk.sha256 != purge.sha256) {
        throw Failure(QStringLiteral("o SHA-256 do arquivo %1 é %2, e o expurgo de %3 registrou %4")
                          .arg(path, onDisk.sha256, dayText(purge.feito.date()), purge.sha256));
    }
}

} // namespace

PurgeRecord purgeCallsBefore(CallStore &store, QDate day, const QString &archivePath)
{
    if (day > QDate::currentDate()) {
        throw Failure(
            QStringLiteral("Nada foi apagado: o dia %1 ainda não chegou").arg(dayText(day)));
    }
    const QString archive = QFileInfo(archivePath).absoluteFilePath();
    CallPurge purge(store);
    std::optional<PurgeRecord> record = pendingPurge(purge, day, archive);
    // An archive is the only copy of what it holds: another is never written over it.
    if (!record && QFileInfo::exists(archivePath)) {
        throw Failure(QStringLiteral("Nada foi apagado: o arquivo %1 já existe; escolha outro nome")
                          .arg(archivePath));
    }
    if (!record) {
        record = PurgeRecord{};
        record->cod = purge.begin(day, archive);
    }

    std::vector<qint64> cods;
    if (record->sha256.isEmpty()) {
        CallFilter before;
        before.inicio = QDate(1, 1, 1);
        before.fim = day.addDays(-1);
        // Every record goes into the archive and out of the store, each leg of a call too.
        before.view = CallView::Legs;
        CallQuery calls(store, before);
        qint64 written = 0;
        ArchiveProof proof;
        try {
            proof = writeProvenArchive(
                archive,
                [&](QIODevice &gzip) {
                    return writeCallsCsv(calls, gzip, SpreadsheetEncoding::Utf8WithBom,
                                         QStringLiteral("o arquivo %1").arg(archive),
                                         [&](qint64 cod) { cods.push_back(cod); });
                },
                &written);
        } catch (const Failure &) {
            purge.discard(record->cod);
            throw;
        }
        purge.archived(record->cod, written, proof.size, proof.sha256);
        std::sort(cods.begin(), cods.end());
    } else {
        try {
            checkAgainstRecord(*record, archive);
            cods = archivedCods(archive);
        } catch (const Failure &error) {
            throw Failure(QStringLiteral("Nada mais foi apagado do expurgo em andamento: %1")
                              .arg(error.message()));
        }
    }
    // Whole months by their partitions where the store keeps them so, the rest by rows.
    MonthPurge months(store);
    if (months.applies()) {
        months.dropArchivedMonths(day, cods);
        cods = months.stillStored(day, cods);
    }
    cods.erase(cods.begin(), std::upper_bound(cods.begin(), cods.end(), record->ultimoCod));
    purge.deleteCalls(record->cod, cods);
    purge.deleteRejectedLines(record->cod, day);
    purge.finish(record->cod);
    for (const PurgeRecord &done : purge.records()) {
        if (done.cod == record->cod)
            return done;
    }
    return *record;
}

PurgeRecord verifyArchive(CallStore &store, const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString name = QFileInfo(path).fileName();
    // The latest purge that wrote this file; one that wrote a file of this name elsewhere when
    // the archive has been moved since.
    std::optional<PurgeRecord> found;
    std::optional<PurgeRecord> sameName;
    for (const PurgeRecord &purge : CallPurge(store).records()) {
        if (purge.sha256.isEmpty())
            continue;
        if (purge.arquivo == absolute)
            found = purge;
        else if (QFileInfo(purge.arquivo).fileName() == name)
            sameName = purge;
    }
    if (!found)
        found = sameName;
    if (!found) {
        throw Failure(
            QStringLiteral("nenhum expurgo registrado gravou o arquivo %1").arg(absolute));
    }
    checkAgainstRecord(*found, path);
    return *found;
}
