#include "printpreview.h"

#include "engine/reportgenerator.h"
#include "showerror.h"
#include "store/reportrows.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QSpinBox>
#include <QToolBar>

namespace {

// Pages made between two looks at the event loop.
constexpr int kPagesPerStep = 20;
const QString kOwnFormat = QStringLiteral("Relatório do Bilhetador (*.bilrel)");
const QString kPdf = QStringLiteral("PDF (*.pdf)");

} // namespace

PrintPreviewWindow::PrintPreviewWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("PrintPreview"));
    setWindowTitle(QStringLiteral("Print Preview"));
    setAttribute(Qt::WA_DeleteOnClose);
    // An ordinary window of its own, never kept above the others.
    setWindowFlag(Qt::Window);
    m_printer.setFullPage(true);
    m_printer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    m_printer.setCopyCount(1);
    m_printer.setDuplex(QPrinter::DuplexNone);
    m_printer.setPrintRange(QPrinter::AllPages);
    m_preview = new QPrintPreviewWidget(&m_printer, this);
    setCentralWidget(m_preview);
    m_preview->installEventFilter(this);
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter *printer) { guarded(this, [&] { paintPages(m_pages, *printer); }); });
    connect(m_preview, &QPrintPreviewWidget::previewChanged, this, [this] {
        m_pageNumber->setMaximum(std::max(1, m_preview->pageCount()));
        m_pageNumber->setValue(m_preview->currentPage());
    });
    buildActions();
    m_making.setInterval(0);
    connect(&m_making, &QTimer::timeout, this, &PrintPreviewWindow::makeMorePages);
}

PrintPreviewWindow::PrintPreviewWindow(const ReportLayout &layout, std::unique_ptr<ReportRows> rows,
                                       const RegionalSettings &regional, QWidget *parent)
    : PrintPreviewWindow(parent)
{
    m_rows = std::move(rows);
    m_generator =
        std::make_unique<ReportGenerator>(layout, *m_rows, regional, QDate::currentDate());
    // The first page is there as soon as the window is.
    m_pages.push_back(m_generator->nextPage());
    pagesChanged();
    if (m_generator->atEnd()) {
        m_generator.reset();
        pagesChanged();
    } else {
        m_making.start();
    }
}

PrintPreviewWindow::PrintPreviewWindow(ReportPages pages, QWidget *parent)
    : PrintPreviewWindow(parent)
{
    m_pages = std::move(pages);
    pagesChanged();
}

PrintPreviewWindow::~PrintPreviewWindow() = default;

void PrintPreviewWindow::buildActions()
{
    QToolBar *tools = addToolBar(QStringLiteral("Print Preview"));
    tools->setMovable(false);
    auto add = [&](const QString &text, auto slot) {
        QAction *action = tools->addAction(text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("Zoom to fit"), [this] {
        m_zoomToWidth->setChecked(false);
        m_preview->fitInView();
    });
    add(QStringLiteral("100%"), [this] {
        m_zoomToWidth->setChecked(false);
        m_preview->setZoomFactor(1.0);
    });
    m_zoomToWidth = add(QStringLiteral("Zoom to width"), [this] { fitWidth(); });
    m_zoomToWidth->setCheckable(true);
    m_zoomToWidth->setChecked(true);
    tools->addSeparator();
    add(QStringLiteral("First page"), [this] { m_preview->setCurrentPage(1); });
    add(QStringLiteral("Previous page"),
        [this] { m_preview->setCurrentPage(m_preview->currentPage() - 1); });
    m_pageNumber = new QSpinBox(tools);
    m_pageNumber->setObjectName(QStringLiteral("pageNumber"));
    m_pageNumber->setRange(1, 1);
    tools->addWidget(m_pageNumber);
    connect(m_pageNumber, &QSpinBox::valueChanged, m_preview, &QPrintPreviewWidget::setCurrentPage);
    add(QStringLiteral("Next page"),
        [this] { m_preview->setCurrentPage(m_preview->currentPage() + 1); });
    add(QStringLiteral("Last page"), [this] { m_preview->setCurrentPage(m_preview->pageCount()); });
    tools->addSeparator();
    m_printerSetup = add(QStringLiteral("Printer setup"), [this] { printerSetup(); });
    m_print = add(QStringLiteral("Print"), [this] { guarded(this, [this] { print(); }); });
    m_save = add(QStringLiteral("Save"), [this] { saveAs(); });
    add(QStringLiteral("Load"), [this] { load(); });
    tools->addSeparator();
    add(QStringLiteral("&Close"), [this] { close(); });
}

void PrintPreviewWindow::makeMorePages()
{
    try {
        for (int i = 0; i < kPagesPerStep && !m_generator->atEnd(); ++i)
            m_pages.push_back(m_generator->nextPage());
    } catch (const std::exception &error) {
        m_making.stop();
        m_generator.reset();
        pagesChanged();
        showError(this, QString::fromStdString(error.what()));
        return;
    }
    if (!m_generator->atEnd())
        return;
    m_making.stop();
    m_generator.reset();
    m_rows.reset();
    pagesChanged();
}

void PrintPreviewWindow::pagesChanged()
{
    const bool complete = isComplete();
    m_printerSetup->setEnabled(complete);
    m_print->setEnabled(complete);
    m_save->setEnabled(complete);
    const int current = m_preview->currentPage();
    m_preview->updatePreview();
    m_preview->setCurrentPage(std::max(1, current));
    if (m_zoomToWidth->isChecked())
        fitWidth();
    if (complete)
        emit completed();
}

// The page's width is 90% of the page area.
void PrintPreviewWindow::fitWidth()
{
    m_zoomToWidth->setChecked(true);
    m_preview->fitToWidth();
    m_preview->setZoomFactor(m_preview->zoomFactor() * 0.9);
}

bool PrintPreviewWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_preview && event->type() == QEvent::Resize && m_zoomToWidth->isChecked())
        QTimer::singleShot(0, this, [this] {
            if (m_zoomToWidth->isChecked())
                fitWidth();
        });
    return QMainWindow::eventFilter(watched, event);
}

void PrintPreviewWindow::printerSetup()
{
    QPrintDialog dialog(&m_printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, int(m_pages.size()));
    dialog.exec();
}

void PrintPreviewWindow::print()
{
    ReportPages chosen;
    const bool range = m_printer.printRange() == QPrinter::PageRange;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const int number = int(i) + 1;
        if (!range || (number >= m_printer.fromPage() && number <= m_printer.toPage()))
            chosen.push_back(m_pages[i]);
    }
    paintPages(chosen, m_printer);
}

void PrintPreviewWindow::save(const QString &file)
{
    if (file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        writePdf(m_pages, file);
    else
        saveReport(m_pages, file);
}

void PrintPreviewWindow::saveAs()
{
    QString filter = kPdf;
    const QString file =
        QFileDialog::getSaveFileName(this, QStringLiteral("Salvar relatório"), QString(),
                                     kPdf + QStringLiteral(";;") + kOwnFormat, &filter);
    if (file.isEmpty())
        return;
    const QString suffix = filter == kPdf ? QStringLiteral(".pdf") : QStringLiteral(".bilrel");
    guarded(this, [&] { save(file.endsWith(suffix) ? file : file + suffix); });
}

void PrintPreviewWindow::load()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir relatório"),
                                                      QString(), kOwnFormat);
    if (file.isEmpty())
        return;
    guarded(this, [&] {
        auto *loaded = new PrintPreviewWindow(loadReport(file), parentWidget());
        loaded->showMaximized();
    });
}
