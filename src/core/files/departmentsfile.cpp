#include "files/departmentsfile.h"

#include "common/countedtext.h"
#include "common/failure.h"
#include "files/spreadsheet.h"

#include <QHash>

Departments::Counts importDepartmentsFile(Departments &departments, const QString &path)
{
    const QStringList columns = Departments::columns();
    ImportFile file(path, columns);
    QHash<QString, int> lineOf;
    return departments.importAll([&]() -> std::optional<Department> {
        const std::optional<SpreadsheetRow> row = file.next();
        if (!row)
            return std::nullopt;
        const auto atLine = [&](const QString &reason) {
            return file.lineFailure(row->line, reason);
        };
        if (row->fields.size() > columns.size()) {
            throw atLine(QStringLiteral("tem %1; são %2")
                             .arg(countedText(row->fields.size(), u"coluna", u"colunas"))
                             .arg(columns.size()));
        }
        Department department{row->fields.value(0).trimmed(), row->fields.value(1).trimmed(), {}};
        try {
            department.orcamentoMensal = Departments::budgetFromText(row->fields.value(2));
        } catch (const Failure &notAnAmount) {
            throw atLine(notAnAmount.message());
        }
        if (const QString problem = Departments::problemWith(department); !problem.isEmpty())
            throw atLine(problem);
        if (const auto earlier = lineOf.constFind(department.setor); earlier != lineOf.cend()) {
            throw atLine(QStringLiteral("\"%1\" já aparece na linha %2")
                             .arg(department.setor)
                             .arg(*earlier));
        }
        lineOf.insert(department.setor, row->line);
        return department;
    });
}
