#pragma once

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

// The rows a report walks, once, in order.
class ReportRows
{
public:
    virtual ~ReportRows() = default;
    virtual bool next() = 0;
    virtual QString value(const QString &column) const = 0;
};

// An executed forward-only query as report rows.
class SqlReportRows : public ReportRows
{
public:
    explicit SqlReportRows(QSqlQuery query) : m_query(std::move(query)) {}
    bool next() override { return m_query.next(); }
    QString value(const QString &column) const override
    {
        auto found = m_columns.constFind(column);
        if (found == m_columns.cend())
            found = m_columns.insert(column, m_query.record().indexOf(column));
        return m_query.value(*found).toString();
    }

private:
    QSqlQuery m_query;
    mutable QHash<QString, int> m_columns;
};
