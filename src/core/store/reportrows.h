#pragma once

#include <QString>

// The rows a report walks, once, in order; each value as the report prints it.
class ReportRows
{
public:
    virtual ~ReportRows() = default;
    virtual bool next() = 0;
    virtual QString value(const QString &column) const = 0;
};
