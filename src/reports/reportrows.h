#pragma once

#include "config/regionalsettings.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>

class CallStore;

// The rows a report walks, once, in order.
class ReportRows
{
public:
    virtual ~ReportRows() = default;
    virtual bool next() = 0;
    virtual QString value(const QString &column) const = 0;
};

// An executed forward-only query of the calls store as report rows; Data_Final and Hora_Final
// read in the regional short-date and long-time formats.
class SqlReportRows : public ReportRows
{
public:
    SqlReportRows(QSqlQuery query, const CallStore &store, const RegionalSettings &regional);
    bool next() override { return m_query.next(); }
    QString value(const QString &column) const override;

private:
    QSqlQuery m_query;
    const CallStore &m_store;
    RegionalSettings m_regional;
    mutable QHash<QString, int> m_columns;
};
