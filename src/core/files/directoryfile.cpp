#include "files/directoryfile.h"

#include "common/failure.h"
#include "common/systemerror.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

Directory::Counts importDirectoryFile(Directory &directory, const QString &path)
{
    auto failed = [&](const QString &reason) {
        return Failure(QStringLiteral("Nada foi importado de %1: %2").arg(path, reason));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failed(systemReason(file.errorString()));
    QList<SpreadsheetRow> rows;
    try {
        rows = readSpreadsheet(file.readAll());
    } catch (const Failure &error) {
        throw failed(error.message());
    }
    const QStringList columns = directory.columns();
    if (rows.isEmpty())
        throw failed(QStringLiteral("o arquivo está vazio"));
    QStringList header;
    for (const QString &name : rows.first().fields)
        header << name.trimmed();
    if (header.join(u';').compare(columns.join(u';'), Qt::CaseInsensitive) != 0) {
        throw failed(QStringLiteral("a primeira linha deve ser \"%1\", e é \"%2\"")
                         .arg(columns.join(u';'), header.join(u';')));
    }
    QList<DirectoryEntry> entries;
    QHash<QString, int> lineOf;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const SpreadsheetRow &row = rows[i];
        auto atLine = [&](const QString &reason) {
            return failed(QStringLiteral("linha %1: %2").arg(row.line).arg(reason));
        };
        if (row.fields.size() > columns.size())
            throw atLine(QStringLiteral("tem %1 colunas; são %2")
                             .arg(row.fields.size())
                             .arg(columns.size()));
        DirectoryEntry entry{row.fields.value(0).trimmed(), row.fields.value(1).trimmed(),
                             row.fields.value(2).trimmed()};
        if (const QString problem = directory.problemWith(entry); !problem.isEmpty())
            throw atLine(problem);
        if (lineOf.contains(entry.code)) {
            throw atLine(QStringLiteral("\"%1\" já aparece na linha %2")
                             .arg(entry.code)
                             .arg(lineOf.value(entry.code)));
        }
        lineOf.insert(entry.code, row.line);
        entries << entry;
    }
    if (entries.isEmpty())
        throw failed(QStringLiteral("o arquivo só tem a linha de títulos"));
    return directory.importAll(entries);
}

void exportDirectoryFile(Directory &directory, const QString &path, SpreadsheetEncoding encoding)
{
    QList<QStringList> rows{directory.columns()};
    for (const DirectoryEntry &entry : directory.entries())
        rows << QStringList{entry.code, entry.nome, entry.setor};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(writeSpreadsheet(rows, encoding)) < 0 ||
        !file.commit()) {
        throw Failure(QStringLiteral("Não foi possível gravar %1: %2")
                          .arg(path, systemReason(file.errorString())));
    }
}
