#pragma once

#include "regional/regionalsettings.h"
#include "store/callquery.h"

#include <memory>
#include <QWidget>

namespace Ui {
class QueryWindow;
}
class CallQueryModel;
class CallStore;
class QStandardItemModel;

// "Consultar chamadas": the calls a filter selects, sortable, with their totals; exported as a
// spreadsheet or a PDF; and charts of them, each saved as PNG.
class QueryWindow : public QWidget
{
    Q_OBJECT
public:
    QueryWindow(CallStore &store, const RegionalSettings &regional, QWidget *parent = nullptr);
    ~QueryWindow() override;

    // The filter the controls hold.
    CallFilter filter() const;
    // Calls were stored or deleted: the list and its totals are read again for the same filter,
    // the selection kept on its call; a hidden window does it when it shows again.
    void followStoredCalls();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void connectControls();
    void runQuery();
    void showChart();
    // Beneath the calls, the legs of the current one.
    void showLegs(const QModelIndex &current);
    void exportCsv();
    void exportPdf();
    void saveChart();
    // A file name asked for in a save dialog; empty when the operator gives up.
    QString askSavePath(const QString &title, const QStringList &filters, QString *chosenFilter);

    std::unique_ptr<Ui::QueryWindow> m_ui;
    CallStore &m_store;
    RegionalSettings m_regional;
    CallQueryModel *m_model;
    QStandardItemModel *m_legs;
    bool m_chartCurrent = false;
    bool m_stale = false; // calls changed while hidden
};
