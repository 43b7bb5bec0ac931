#include "models/callquerymodel.h"

#include "call/duration.h"
#include "common/countedtext.h"
#include "common/failure.h"
#include "regional/datetimetext.h"
#include "tariff/money.h"

CallQueryModel::CallQueryModel(CallStore &store, const RegionalSettings &regional, QObject *parent)
    : QAbstractTableModel(parent), m_store(store), m_regional(regional)
{
}

void CallQueryModel::setFilter(const CallFilter &filter)
{
    beginResetModel();
    m_filter = filter;
    m_pages.clear();
    m_recent.clear();
    m_totals = {};
    try {
        m_totals = CallQuery(m_store, m_filter).totals();
    } catch (const Failure &) {
        endResetModel();
        throw;
    }
    endResetModel();
}

void CallQueryModel::setFound(const CallFilter &filter, const CallQuery::Totals &totals,
                              const QList<QueriedCall> &firstRows)
{
    beginResetModel();
    m_filter = filter;
    m_totals = totals;
    m_pages.clear();
    m_recent.clear();
    if (firstRows.size() == std::min<qint64>(kPageRows, totals.calls) && !firstRows.isEmpty()) {
        m_pages.insert(0, firstRows);
        m_recent.append(0);
    }
    endResetModel();
}

void CallQueryModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= CallQuery::ColumnCount)
        return;
    beginResetModel();
    m_sortColumn = CallQuery::Column(column);
    m_ascending = order == Qt::AscendingOrder;
    m_pages.clear();
    m_recent.clear();
    endResetModel();
}

int CallQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(std::min<qint64>(m_totals.calls, INT_MAX));
}

int CallQueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kReturnColumn + 1;
}

qint64 CallQueryModel::codAt(int row) const
{
    const QueriedCall *queried = row >= 0 && row < rowCount() ? callAt(row) : nullptr;
    return queried ? queried->call.cod : -1;
}

int CallQueryModel::rowOf(qint64 cod, int from, int rows) const
{
    const int end = std::min(rowCount(), from + rows);
    for (int row = std::max(0, from); row < end; ++row) {
        if (codAt(row) == cod)
            return row;
    }
    return -1;
}

QList<QueriedCall> CallQueryModel::legsAt(int row) const
{
    const QueriedCall *queried = row >= 0 && row < rowCount() ? callAt(row) : nullptr;
    return queried ? CallQuery(m_store, m_filter).legsOf(*queried) : QList<QueriedCall>();
}

const QueriedCall *CallQueryModel::callAt(int row) const
{
    const int page = row / kPageRows;
    auto found = m_pages.find(page);
    if (found == m_pages.end()) {
        const qint64 count = m_totals.calls;
        const qint64 first = qint64(page) * kPageRows;
        const qint64 end = std::min<qint64>(first + kPageRows, count);
        QList<QueriedCall> calls;
        try {
            calls = CallQuery(m_store, m_filter)
                        .pageOf(m_sortColumn, m_ascending, first, int(end - first), count);
        } catch (const Failure &error) {
            emit readFailed(error.message());
            return nullptr;
        }
        if (m_recent.size() >= kMaxPages)
            m_pages.remove(m_recent.takeFirst());
        found = m_pages.insert(page, calls);
    }
    m_recent.removeOne(page);
    m_recent.append(page);
    const int at = row - page * kPageRows;
    return at < found->size() ? &found->at(at) : nullptr;
}

QVariant CallQueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole) {
        const bool number = index.column() == CallQuery::Custo ||
                            index.column() == CallQuery::Duracao ||
                            index.column() == CallQuery::Cod;
        return number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    }
    if (role != Qt::DisplayRole)
        return {};
    const QueriedCall *queried = callAt(index.row());
    if (!queried)
        return {};
    if (index.column() == CallQuery::Cod)
        return queried->call.cod;
    if (index.column() == kReturnColumn)
        return CallQuery::returnText(*queried);
    return CallQuery::cellText(*queried, CallQuery::Column(index.column()),
                               m_regional.shortDateFormat, m_regional.longTimeFormat);
}

QVariant CallQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == kReturnColumn)
        return QStringLiteral("Retorno");
    return CallQuery::columnTitle(CallQuery::Column(section));
}

QString CallQueryModel::totalsText() const
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const QString said = m_filter.view == CallView::Legs
                             ? countedText(m_totals.calls, u"perna", u"pernas")
                             : countedText(m_totals.calls, u"chamada", u"chamadas");
    return QStringLiteral("%1 · duração %2 · custo %3 · %4 de saída, %5 de entrada, %6 · %7")
        .arg(said, durationText(m_totals.seconds),
             Money::fromUnits(m_totals.costUnits).toMoneyText(),
             brazil.toString(m_totals.outgoing()), brazil.toString(m_totals.incoming),
             countedText(m_totals.internal, u"interna", u"internas"),
             countedText(m_totals.unanswered, u"não atendida", u"não atendidas"));
}
