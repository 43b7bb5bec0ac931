#include "legacy/paradoximport.h"

#include "common/failure.h"
#include "legacy/paradoxtable.h"
#include "store/callstore.h"
#include "store/directory.h"
#include "store/importedcalls.h"

#include <QCryptographicHash>
#include <QDir>

namespace {

constexpr int kBatch = 5000;
const QString kStation = QStringLiteral("importado");

QString findTable(const QDir &folder, const QString &name)
{
    for (const QString &file : folder.entryList(QDir::Files)) {
        if (file.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(file);
    }
    throw Failure(QStringLiteral("Nada foi importado: a pasta %1 não tem a tabela %2")
                      .arg(folder.path(), name));
}

// Where each of our columns is in the table; a column it lacks stops the import.
std::vector<int> columnsOf(const ParadoxTable &table, const QStringList &wanted)
{
    std::vector<int> found;
    for (const QString &name : wanted) {
        const qsizetype index = table.fieldNames().indexOf(name);
        if (index < 0) {
            throw Failure(QStringLiteral("Nada foi importado: a tabela %1 não tem a coluna %2")
                              .arg(table.path(), QString(name).replace(u'?', u'ç')));
        }
        found.push_back(int(index));
    }
    return found;
}

CallRow callOf(const QVariantList &values, const std::vector<int> &at)
{
    CallRow call;
    call.cod = values[at[0]].toLongLong();
    call.ramal = values[at[1]].toString();
    call.tronco = values[at[2]].toString();
    call.dataFinal = values[at[3]].toDate();
    call.horaFinal = values[at[4]].toTime();
    call.duracao = values[at[5]].toString();
    call.numeroDisc = values[at[6]].toString();
    call.codUsuario = values[at[7]].toString();
    call.tipoChamada = values[at[8]].toString();
    return call;
}

} // namespace

QString ParadoxImportResult::summary() const
{
    QString text = QStringLiteral("Importados %1 usuários novos e %2 atualizados; %3 chamadas")
                       .arg(usersAdded)
                       .arg(usersUpdated)
                       .arg(callsImported);
    if (callsImported > 0) {
        text += keptCods ? QStringLiteral(", com os seus códigos (Cod) de origem")
                         : QStringLiteral(", com códigos (Cod) novos, em ordem, porque o banco já "
                                          "tinha chamadas");
    }
    if (callsAlreadyImported > 0)
        text += QStringLiteral("; %1 já tinham sido importadas antes").arg(callsAlreadyImported);
    return text + u'.';
}

ParadoxImportResult importParadoxFolder(CallStore &store, const QString &folderPath,
                                        const std::function<void(qint64, qint64)> &progress)
{
    const QDir folder(folderPath);
    if (!folder.exists())
        throw Failure(QStringLiteral("Nada foi importado: a pasta %1 não existe").arg(folderPath));
    ParadoxTable users(findTable(folder, QStringLiteral("Usuarios.DB")));
    ParadoxTable calls(findTable(folder, QStringLiteral("Tbl_Simples.db")));

    Directory directory(store, Directory::Kind::Users);
    QList<DirectoryEntry> entries;
    const std::vector<int> userColumns = columnsOf(
        users, {QStringLiteral("usuario"), QStringLiteral("nome"), QStringLiteral("setor")});
    for (int row = 0; row < users.recordCount(); ++row) {
        const QVariantList values = users.record(row);
        DirectoryEntry entry{values[userColumns[0]].toString().trimmed(),
                             values[userColumns[1]].toString(), values[userColumns[2]].toString()};
        if (entry.code.isEmpty())
            continue;
        if (const QString problem = directory.problemWith(entry); !problem.isEmpty()) {
            throw Failure(QStringLiteral("Nada foi importado: %1, registro %2: %3")
                              .arg(users.path())
                              .arg(row + 1)
                              .arg(problem));
        }
        entries << entry;
    }

    const std::vector<int> callColumns =
        columnsOf(calls, {QStringLiteral("cod"), QStringLiteral("ramal"), QStringLiteral("tronco"),
                          QStringLiteral("data_final"), QStringLiteral("hora_final"),
                          QStringLiteral("dura?ao"), QStringLiteral("numero_disc"),
                          QStringLiteral("cod_usuario"), QStringLiteral("tipo_chamada")});
    const qint64 total = calls.recordCount();
    // Every record is read once before anything is stored: a damaged one stops it all.
    for (int row = 0; row < total; ++row)
        calls.rawRecord(row);

    // The table is known by its first record, whatever its file is called or wherever it is.
    const QString origin =
        QStringLiteral("Tbl_Simples:") +
        QString::fromLatin1(QCryptographicHash::hash(total > 0 ? calls.rawRecord(0) : QByteArray(),
                                                     QCryptographicHash::Sha1)
                                .toHex());

    ParadoxImportResult result;
    if (!entries.isEmpty()) {
        const Directory::Counts counts = directory.importAll(entries);
        result.usersAdded = counts.added;
        result.usersUpdated = counts.updated;
    }
    ImportedCalls imported(store, origin, kStation);
    result.callsAlreadyImported = imported.rowsDone();
    result.keptCods = imported.keepsCods();
    std::vector<CallRow> batch;
    for (qint64 row = imported.rowsDone(); row < total; ++row) {
        batch.push_back(callOf(calls.record(int(row)), callColumns));
        if (batch.size() == kBatch || row + 1 == total) {
            imported.store(batch, row + 1);
            result.callsImported += qint64(batch.size());
            batch.clear();
            if (progress)
                progress(row + 1, total);
        }
    }
    return result;
}
