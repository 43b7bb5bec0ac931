#include "files/directoryfile.h"

#include "common/countedtext.h"
#include "common/failure.h"
#include "common/outputfile.h"
#include "common/systemerror.h"

#include <QFile>
#include <QHash>

Directory::Counts importDirectoryFile(Directory &directory, const QString &path)
{
    const QStringList columns = directory.columns();
    ImportFile file(path, columns);
    QHash<QString, int> lineOf;
    return directory.importAll([&]() -> std::optional<DirectoryEntry> {
        const std::optional<SpreadsheetRow> row = file.next();
        if (!row)
            return std::nullopt;
        auto atLine = [&](const QString &reason) { return file.lineFailure(row->line, reason); };
        if (row->fields.size() > columns.size())
            throw atLine(QStringLiteral("tem %1; são %2")
                             .arg(countedText(row->fields.size(), u"coluna", u"colunas"))
                             .arg(columns.size()));
        DirectoryEntry entry{row->fields.value(0).trimmed(), row->fields.value(1).trimmed(),
                             row->fields.value(2).trimmed()};
        if (const QString problem = directory.problemWith(entry); !problem.isEmpty())
            throw atLine(problem);
        if (const auto earlier = lineOf.constFind(entry.code); earlier != lineOf.cend()) {
            throw atLine(
                QStringLiteral("\"%1\" já aparece na linha %2").arg(entry.code).arg(*earlier));
        }
        lineOf.insert(entry.code, row->line);
        return entry;
    });
}

void exportDirectoryFile(Directory &directory, const QString &path, SpreadsheetEncoding encoding)
{
    QList<QStringList> rows{directory.columns()};
    for (const DirectoryEntry &entry : directory.entries())
        rows << QStringList{entry.code, entry.nome, entry.setor};
    OutputFile file(path);
    if (!file.open() || !writeWhole(file.device(), writeSpreadsheet(rows, encoding)) ||
        !file.commit()) {
        throw Failure(QStringLiteral("Não foi possível gravar %1: %2")
                          .arg(path, systemReason(file.errorString())));
    }
}
