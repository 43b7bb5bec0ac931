#pragma once

#include <QHeaderView>
#include <QTableView>

// The call list's grid: whole rows, read only, a row indicator, no search as you type, and the
// Delete key reported to the window before the grid handles it.
class CallGrid : public QTableView
{
    Q_OBJECT
public:
    explicit CallGrid(QWidget *parent = nullptr);

    void keyboardSearch(const QString &) override {}
    void setModel(QAbstractItemModel *model) override;

signals:
    void deletePressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Marks the current row with a triangle, as the row indicator.
class RowIndicatorHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit RowIndicatorHeader(QWidget *parent = nullptr);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};
