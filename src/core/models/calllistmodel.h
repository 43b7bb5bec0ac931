#pragma once

#include "call/callrow.h"
#include "regional/regionalsettings.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

class CallStore;

// The calls table in Cod order, for the call list. Rows are loaded lazily, a chunk at a time,
// reached by key from the nearest loaded chunk or end of the table, so that a table of millions
// of calls opens and scrolls at once. Only a bounded number of chunks is kept.
class CallListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        Cod,
        Ramal,
        Tronco,
        DataFinal,
        HoraFinal,
        Duracao,
        NumeroDisc,
        CodUsuario,
        TipoChamada,
        ColumnCount
    };
    static constexpr int kChunkRows = 256;
    static constexpr int kMaxChunks = 64;

    CallListModel(CallStore &store, const RegionalSettings &regional, QObject *parent = nullptr);

    // Reads the table again from the store; an unreachable store shows an empty list.
    void reload();
    // Calls stored since, at the end of the table.
    void appendCalls(const QList<qint64> &cods);
    // Throws Failure; the row stays when the store refuses.
    void deleteCall(qint64 cod);

    // The Cod at a row, or 0 when there is none or it cannot be read.
    qint64 codAt(int row) const;
    // The row of a Cod, or -1.
    int rowOf(qint64 cod) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    static QString columnName(int column);

private:
    const CallRow *rowAt(int row) const;
    bool loadChunk(int chunk) const;
    void evictFarFrom(int chunk) const;

    CallStore &m_store;
    RegionalSettings m_regional;
    int m_rows = 0;
    mutable QHash<int, QList<CallRow>> m_chunks;
};
