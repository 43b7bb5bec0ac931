#pragma once

#include "store/reportrows.h"

#include <QHash>
#include <QList>

// Report rows the store has already worked out: each a column → text map.
class ListReportRows : public ReportRows
{
public:
    explicit ListReportRows(QList<QHash<QString, QString>> rows) : m_rows(std::move(rows)) {}
    bool next() override { return ++m_current < m_rows.size(); }
    QString value(const QString &column) const override { return m_rows[m_current].value(column); }

private:
    QList<QHash<QString, QString>> m_rows;
    qsizetype m_current = -1;
};
