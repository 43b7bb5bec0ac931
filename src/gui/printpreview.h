#pragma once

#include "engine/reportdocument.h"
#include "engine/reportlayout.h"
#include "regional/regionalsettings.h"

#include <memory>
#include <QMainWindow>
#include <QPrinter>
#include <QTimer>

class QAction;
class QPrintPreviewWidget;
class QSpinBox;
class ReportGenerator;
class ReportRows;

// "Print Preview": shows a report's pages as they are made, and prints, saves and loads them. It
// is an ordinary window: the rest of the program goes on while it is open, and closing it stops
// the making of pages.
class PrintPreviewWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Makes the pages from the rows.
    PrintPreviewWindow(const ReportLayout &layout, std::unique_ptr<ReportRows> rows,
                       const RegionalSettings &regional, QWidget *parent = nullptr);
    // Shows pages made before (a loaded report).
    PrintPreviewWindow(ReportPages pages, QWidget *parent = nullptr);
    ~PrintPreviewWindow() override;

    const ReportPages &pages() const { return m_pages; }
    bool isComplete() const { return !m_generator; }
    QPrinter &printer() { return m_printer; }

    void print();
    void save(const QString &file);

signals:
    void completed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PrintPreviewWindow(QWidget *parent);
    void buildActions();
    void makeMorePages();
    void pagesChanged();
    void fitWidth();
    void printerSetup();
    void saveAs();
    void load();

    QPrinter m_printer{QPrinter::HighResolution};
    QPrintPreviewWidget *m_preview = nullptr;
    QSpinBox *m_pageNumber = nullptr;
    QAction *m_zoomToWidth = nullptr;
    QAction *m_printerSetup = nullptr;
    QAction *m_print = nullptr;
    QAction *m_save = nullptr;
    ReportPages m_pages;
    std::unique_ptr<ReportRows> m_rows;
    std::unique_ptr<ReportGenerator> m_generator;
    QTimer m_making;
};
