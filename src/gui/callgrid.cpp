/*
 * Shows a table whose rows are picked one at a time and marks the current one with a small
 * triangle in a narrow vertical header. The grid installs that header itself and, once a model is
 * set, repaints it whenever the current row changes, since the header looks up the current row
 * only while painting. Delete is reported as a signal, and acting on it is left to whoever
 * listens.
 */
#include "callgrid.h"

#include <QKeyEvent>
#include <QPainter>

CallGrid::CallGrid(QWidget *parent) : QTableView(parent)
{
    setVerticalHeader(new RowIndicatorHeader(this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    // Tab moves the focus on to the next widget instead of stepping through the cells.
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::ToolTipBase));
    colours.setColor(QPalette::Text, colours.color(QPalette::ToolTipText));
    // The selected row stays highlighted when the grid loses the focus.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);
}

void CallGrid::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    // The selection model comes from the base call above, so the connection has to wait for it.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, verticalHeader()->viewport(),
            qOverload<>(&QWidget::update));
}

void CallGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete)
        emit deletePressed();
    QTableView::keyPressEvent(event);
}

RowIndicatorHeader::RowIndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionResizeMode(Fixed);
    setHighlightSections(false);
    setSectionsClickable(false);
    const int rowHeight = fontMetrics().height() + 4;
    setDefaultSectionSize(rowHeight);
    setMinimumSectionSize(rowHeight);
    setFixedWidth(12);
}

void RowIndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The header leaves the painter clipped to nothing.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const auto *view = qobject_cast<const QAbstractItemView *>(parentWidget());
    // Without a current row the index is invalid and its row is -1, which matches no section.
    if (!view || !view->selectionModel() ||
        view->selectionModel()->currentIndex().row() != logicalIndex)
        return;
    const QPointF centre = QRectF(rect).center();
    // Five pixels wide and nine high, pointing right: with a centre at (6, 10) the corners are
    // (3.5, 5.5), (8.5, 10) and (3.5, 14.5).
    const QPolygonF triangle{centre + QPointF(-2.5, -4.5), centre + QPointF(2.5, 0),
                             centre + QPointF(-2.5, 4.5)};
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::WindowText));
    painter->drawPolygon(triangle);
    painter->restore();
}
