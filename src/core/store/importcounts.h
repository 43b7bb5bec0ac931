#pragma once

#include <QString>

// What a spreadsheet's import did to a table.
struct ImportCounts
{
    int added = 0;
    int updated = 0;

    QString text() const
    {
        return QStringLiteral("%1 incluídos, %2 atualizados.").arg(added).arg(updated);
    }
};
