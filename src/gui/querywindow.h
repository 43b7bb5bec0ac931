#pragma once

#include "regional/regionalsettings.h"
#include "store/callquery.h"

#include <memory>
#include <optional>
#include <QWidget>

namespace Ui {
class QueryWindow;
}
class CallQueryModel;
class CallSearch;
class CallStore;
class QTimer;
class QStandardItemModel;

// "Consultar chamadas": the calls a filter selects, sortable, with their totals; exported as a
// spreadsheet or a PDF; and charts of them, each saved as PNG. What is typed is searched for
// after a short pause, off the window's thread; the newest question's answer is the one shown.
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
    // A question is asked whose answer is not shown yet, or typing has not paused yet.
    bool searching() const;

    // How long typing pauses before what is typed is searched for.
    static constexpr int kPauseMs = 300;

signals:
    // The list and its totals show the answer to the newest question.
    void answered();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void connectControls();
    void runQuery();
    void search();
    void ask(const CallFilter &filter);
    void searchAfterPause();
    void showFound(quint64 number, const CallFilter &filter, const CallQuery::Totals &totals,
                   const QList<QueriedCall> &firstRows);
    void showFailed(quint64 number, const QString &message);
    // The list's selection, kept on its call when calls are stored meanwhile.
    struct Followed
    {
        qint64 cod = -1;
        qint64 callsBefore = 0;
        int scrolled = 0;
        int row = 0;
        int column = 0;
    };
    void keepSelection(const Followed &followed);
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
    CallSearch *m_search;
    QTimer *m_pause;
    quint64 m_asked = 0; // the newest question's number; 0: none yet
    quint64 m_shown = 0; // the question whose answer the list shows
    CallFilter m_askedFilter;
    std::pair<CallQuery::Column, bool> m_askedOrder{CallQuery::DataFinal, true};
    std::optional<Followed> m_following; // the newest question follows stored calls
    QStandardItemModel *m_legs;
    bool m_chartCurrent = false;
    bool m_stale = false; // calls changed while hidden
};
