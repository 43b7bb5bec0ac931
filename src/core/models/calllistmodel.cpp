#include "models/calllistmodel.h"

#include "call/callcolumns.h"

#include "common/failure.h"
#include "store/calllist.h"
#include "store/callstore.h"

// The list shows the calls table's first columns, in the table's order.
static_assert(int(CallListModel::TipoChamada) == int(CallColumn::TipoChamada) &&
              int(CallListModel::DataFinal) == int(CallColumn::DataFinal));

CallListModel::CallListModel(CallStore &store, const RegionalSettings &regional, QObject *parent)
    : QAbstractTableModel(parent), m_store(store), m_regional(regional)
{
}

QString CallListModel::columnName(int column)
{
    return column >= 0 && column < ColumnCount ? callColumn(CallColumn(column)).name.toString()
                                               : QString();
}

void CallListModel::reload()
{
    beginResetModel();
    m_chunks.clear();
    try {
        m_rows = m_store.isOpen() ? int(CallList(m_store).countCalls()) : 0;
    } catch (const Failure &) {
        m_rows = 0;
    }
    endResetModel();
}

void CallListModel::appendCalls(const QList<qint64> &cods)
{
    if (cods.isEmpty())
        return;
    beginInsertRows({}, m_rows, m_rows + int(cods.size()) - 1);
    // A loaded last chunk would now end too early.
    m_chunks.remove(m_rows / kChunkRows);
    m_rows += int(cods.size());
    endInsertRows();
}

void CallListModel::deleteCall(qint64 cod)
{
    const int row = rowOf(cod);
    CallList(m_store).deleteCall(cod);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    // Every row after it moves up; chunks before it stay as they are.
    const int firstStale = row / kChunkRows;
    for (auto it = m_chunks.begin(); it != m_chunks.end();) {
        if (it.key() >= firstStale)
            it = m_chunks.erase(it);
        else
            ++it;
    }
    --m_rows;
    endRemoveRows();
}

qint64 CallListModel::codAt(int row) const
{
    const CallRow *call = rowAt(row);
    return call ? call->cod : 0;
}

int CallListModel::rowOf(qint64 cod) const
{
    for (auto it = m_chunks.cbegin(); it != m_chunks.cend(); ++it) {
        const QList<CallRow> &rows = it.value();
        if (rows.isEmpty() || cod < rows.first().cod || cod > rows.last().cod)
            continue;
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].cod == cod)
                return it.key() * kChunkRows + i;
        }
        return -1;
    }
    try {
        const int row = int(CallList(m_store).countCallsBefore(cod));
        return codAt(row) == cod ? row : -1;
    } catch (const Failure &) {
        return -1;
    }
}

const CallRow *CallListModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rows)
        return nullptr;
    const int chunk = row / kChunkRows;
    if (!m_chunks.contains(chunk) && !loadChunk(chunk))
        return nullptr;
    const QList<CallRow> &rows = m_chunks[chunk];
    const int inChunk = row % kChunkRows;
    return inChunk < rows.size() ? &rows[inChunk] : nullptr;
}

// Reaches the chunk from whatever is nearest: a loaded neighbour by key, or the nearest loaded
// chunk or end of the table, skipping the rows in between.
bool CallListModel::loadChunk(int chunk) const
{
    using Direction = CallList::Direction;
    const qint64 first = qint64(chunk) * kChunkRows;
    const int wanted = int(std::min<qint64>(kChunkRows, m_rows - first));

    struct Route
    {
        Direction direction;
        std::optional<qint64> boundary;
        qint64 offset;
        int limit;
    };
    // From the start of the table, and from its end.
    Route best{Direction::Forward, std::nullopt, first, wanted};
    const qint64 fromEnd = m_rows - (first + wanted);
    if (fromEnd < best.offset)
        best = Route{Direction::Backward, std::nullopt, fromEnd, wanted};
    for (auto it = m_chunks.cbegin(); it != m_chunks.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        const qint64 loadedFirst = qint64(it.key()) * kChunkRows;
        if (it.key() < chunk) {
            const qint64 skip = first - (loadedFirst + it.value().size());
            if (skip >= 0 && skip < best.offset)
                best = Route{Direction::Forward, it.value().last().cod, skip, wanted};
        } else if (it.key() > chunk) {
            const qint64 skip = loadedFirst - (first + wanted);
            if (skip >= 0 && skip < best.offset)
                best = Route{Direction::Backward, it.value().first().cod, skip, wanted};
        }
    }
    try {
        QList<CallRow> rows =
            CallList(m_store).fetchCalls(best.direction, best.boundary, best.offset, best.limit);
        evictFarFrom(chunk);
        m_chunks.insert(chunk, std::move(rows));
        return true;
    } catch (const Failure &) {
        return false;
    }
}

void CallListModel::evictFarFrom(int chunk) const
{
    while (m_chunks.size() >= kMaxChunks) {
        auto farthest = m_chunks.begin();
        for (auto it = m_chunks.begin(); it != m_chunks.end(); ++it) {
            if (std::abs(it.key() - chunk) > std::abs(farthest.key() - chunk))
                farthest = it;
        }
        m_chunks.erase(farthest);
    }
}

int CallListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int CallListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const CallRow *call = rowAt(index.row());
    if (!call)
        return {};
    switch (index.column()) {
    case Cod:
        return QString::number(call->cod);
    case Ramal:
        return call->ramal;
    case Tronco:
        return call->tronco;
    case DataFinal:
        return call->dataFinal.toString(m_regional.shortDateFormat);
    case HoraFinal:
        return call->horaFinal.toString(m_regional.longTimeFormat);
    case Duracao:
        return call->duracao;
    case NumeroDisc:
        return call->numeroDisc;
    case CodUsuario:
        return call->codUsuario;
    case TipoChamada:
        return call->tipoChamada;
    default:
        return {};
    }
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return columnName(section);
    return QString();
}
