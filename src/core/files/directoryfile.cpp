#include "files/directoryfile.h"

#include "common/failure.h"
#include "common/outputfile.h"
#include "common/systemerror.h"

#include <QFile>
#include <QHash>

Directory::Counts importDirectoryFile(Directory &directory, const QString &path)
{
    const QStringList columns = directory.columns();
    QList<DirectoryEntry> entries;
    QHash<QString, int> lineOf;
    for (const SpreadsheetRow &row : readImportFile(path, columns)) {
        auto atLine = [&](const QString &reason) {
            return importLineFailure(path, row.line, reason);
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
    return directory.importAll(entries);
}

void exportDirectoryFile(Directory &directory, const QString &path, SpreadsheetEncoding encoding)
{
    QList<QStringList> rows{directory.columns()};
    for (const DirectoryEntry &entry : directory.entries())
        rows << QStringList{entry.code, entry.nome, entry.setor};
    OutputFile file(path);
    if (!file.open() || file.device().write(writeSpreadsheet(rows, encoding)) < 0 ||
        !file.commit()) {
        throw Failure(QStringLiteral("Não foi possível gravar %1: %2")
                          .arg(path, systemReason(file.errorString())));
    }
}
