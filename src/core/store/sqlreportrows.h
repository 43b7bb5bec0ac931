#pragma once

#include "regional/regionalsettings.h"
#include "store/reportrows.h"
#include "store/sqldialect.h"

#include <QHash>
#include <QSqlQuery>

// An executed forward-only query of the calls store as report rows; Data_Final and Hora_Final
// read in the regional short-date and long-time formats.
class SqlReportRows : public ReportRows
{
public:
    // Dialled numbers show with their last maskDigits digits hidden.
    SqlReportRows(QSqlQuery query, const SqlDialect &dialect, const RegionalSettings &regional,
                  int maskDigits = 0);
    bool next() override { return m_query.next(); }
    QString value(const QString &column) const override;

private:
    QSqlQuery m_query;
    const SqlDialect &m_dialect;
    RegionalSettings m_regional;
    int m_maskDigits;
    mutable QHash<QString, int> m_columns;
};
