#pragma once

#include "regional/regionalsettings.h"
#include "store/callquery.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

// The calls a filter selects, sortable by any column, for the query window. It knows how many
// calls there are and their totals at once; rows are read a page at a time when shown, from the
// nearer end of the order, and only a bounded number of pages is kept.
class CallQueryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kPageRows = 200;
    static constexpr int kMaxPages = 50;
    // After the query's columns: whether a missed call was returned, and how soon.
    static constexpr int kReturnColumn = CallQuery::ColumnCount;

    CallQueryModel(CallStore &store, const RegionalSettings &regional, QObject *parent = nullptr);

    // Reads the totals for the filter and starts the list again. Throws Failure; the model is
    // then empty.
    void setFilter(const CallFilter &filter);
    // The same with the totals and the first rows found elsewhere (on another connection, for
    // this order): nothing is read here.
    void setFound(const CallFilter &filter, const CallQuery::Totals &totals,
                  const QList<QueriedCall> &firstRows);
    const CallFilter &filter() const { return m_filter; }
    CallQuery::Column sortColumn() const { return m_sortColumn; }
    bool ascending() const { return m_ascending; }
    const CallQuery::Totals &totals() const { return m_totals; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order) override;
    Qt::SortOrder sortOrder() const
    {
        return m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    }

    // The Cod of the call on a row; -1 when there is none or it cannot be read.
    qint64 codAt(int row) const;
    // The row of a call among `rows` rows from `from`; -1 when it is not there.
    int rowOf(qint64 cod, int from, int rows) const;

    // The legs of the call on a row, for the calls view; none when there is no such row.
    QList<QueriedCall> legsAt(int row) const;

    // What the filter's totals say, as the window's totals line shows them.
    QString totalsText() const;

signals:
    // A page could not be read: the store's reason.
    void readFailed(const QString &message) const;

private:
    const QueriedCall *callAt(int row) const;

    CallStore &m_store;
    RegionalSettings m_regional;
    CallFilter m_filter;
    CallQuery::Totals m_totals;
    CallQuery::Column m_sortColumn = CallQuery::DataFinal;
    bool m_ascending = true;
    mutable QHash<int, QList<QueriedCall>> m_pages;
    mutable QList<int> m_recent; // pages, the most recently read last
};
