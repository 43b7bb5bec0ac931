#include "files/callarchive.h"

#include "common/failure.h"
#include "common/gzipwriter.h"
#include "common/outputfile.h"
#include "common/systemerror.h"
#include "files/callexport.h"
#include "store/callquery.h"

#include <QFileInfo>

PurgeRecord purgeCallsBefore(CallStore &store, QDate day, const QString &archivePath)
{
    if (day > QDate::currentDate()) {
        throw Failure(QStringLiteral("Nada foi apagado: o dia %1 ainda não chegou")
                          .arg(day.toString(QStringLiteral("dd/MM/yyyy"))));
    }
    // An archive is the only copy of what it holds: another is never written over it.
    if (QFileInfo::exists(archivePath)) {
        throw Failure(QStringLiteral("Nada foi apagado: o arquivo %1 já existe; escolha outro nome")
                          .arg(archivePath));
    }
    const QString what = QStringLiteral("o arquivo %1").arg(archivePath);
    OutputFile file(archivePath);
    auto failed = [&](const QString &reason) {
        return Failure(QStringLiteral("Nada foi apagado: não foi possível gravar %1: %2")
                           .arg(archivePath, systemReason(reason)));
    };
    if (!file.open())
        throw failed(file.errorString());
    GzipWriter archive(file.device());
    CallFilter before;
    before.inicio = QDate(1, 1, 1);
    before.fim = day.addDays(-1);
    CallQuery calls(store, before);
    std::vector<qint64> archived;
    try {
        writeCallsCsv(calls, archive, SpreadsheetEncoding::Utf8WithBom, what,
                      [&](qint64 cod) { archived.push_back(cod); });
    } catch (const Failure &error) {
        throw Failure(QStringLiteral("Nada foi apagado: %1").arg(error.message()));
    }
    if (!archive.finish())
        throw failed(archive.errorString());
    if (!file.commit())
        throw failed(file.errorString());

    CallPurge purge(store);
    PurgeRecord record;
    record.feito = QDateTime::currentDateTime();
    record.ate = day;
    record.arquivo = QFileInfo(archivePath).absoluteFilePath();
    record.sha256 = QString::fromLatin1(archive.sha256());
    record.chamadas = purge.deleteCalls(archived);
    record.rejeitadas = purge.deleteRejectedLines(day);
    purge.record(record);
    return record;
}
