#include "querywindow.h"

#include "call/direction.h"
#include "callcharts.h"
#include "callsearch.h"
#include "common/failure.h"
#include "files/callexport.h"
#include "files/callworkbook.h"
#include "layouts/reportrequest.h"
#include "look.h"
#include "models/callquerymodel.h"
#include "showerror.h"
#include "store/callstore.h"
#include "tariff/callclass.h"
#include "ui_querywindow.h"

#include <QChart>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>

namespace {

const QString kCsvUtf8 = QStringLiteral("Planilha UTF-8 (*.csv)");
const QString kCsvWindows = QStringLiteral("Planilha Windows-1252, Excel antigo (*.csv)");
const QString kXlsx = QStringLiteral("Planilha do Excel (*.xlsx)");

// The name a workbook chosen in the dialog gets, should the dialog have added the first
// filter's ".csv" to a name typed without one.
QString workbookPath(QString path)
{
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return path;
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        path.chop(4);
    return path + QStringLiteral(".xlsx");
}

} // namespace

QueryWindow::QueryWindow(CallStore &store, const RegionalSettings &regional, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::QueryWindow>()), m_store(store),
      m_regional(regional), m_model(new CallQueryModel(store, regional, this)),
      m_search(new CallSearch(store.config(), this)), m_pause(new QTimer(this)),
      m_legs(new QStandardItemModel(0, CallQuery::ColumnCount, this))
{
    m_pause->setSingleShot(true);
    m_pause->setInterval(kPauseMs);
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window);
    setFont(interfaceFont());
    setWindowIcon(crispIcon(QStringLiteral("bilhetador")));
    const QDate today = QDate::currentDate();
    m_ui->inicioEdit->setDate(QDate(today.year(), today.month(), 1));
    m_ui->fimEdit->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
    m_ui->classeBox->addItem(QStringLiteral("(todas)"), QString());
    for (int value = int(CallClass::Local); value <= int(CallClass::Outros); ++value)
        m_ui->classeBox->addItem(classCode(CallClass(value)), classCode(CallClass(value)));
    m_ui->direcaoBox->addItem(QStringLiteral("(todas)"), QString());
    for (const QStringView code : Direction::kCodes)
        m_ui->direcaoBox->addItem(directionName(code), code.toString());
    const std::pair<const char *, CallFilter::Missed> missed[] = {
        {"(não filtrar)", CallFilter::Missed::Any},
        {"todas", CallFilter::Missed::All},
        {"retornadas", CallFilter::Missed::Returned},
        {"não retornadas", CallFilter::Missed::NotReturned}};
    for (const auto &[text, choice] : missed)
        m_ui->perdidasBox->addItem(QString::fromUtf8(text), int(choice));
    m_ui->viewBox->addItem(QStringLiteral("Chamadas"), int(CallView::Calls));
    m_ui->viewBox->addItem(QStringLiteral("Pernas (cada registro)"), int(CallView::Legs));
    for (const CallChart chart : allCallCharts())
        m_ui->chartBox->addItem(callChartTitle(chart), int(chart));
    m_ui->callsView->setModel(m_model);
    m_ui->callsView->horizontalHeader()->setSortIndicator(CallQuery::DataFinal, Qt::AscendingOrder);
    m_ui->callsView->verticalHeader()->hide();
    // Wide enough for what each column holds, by characters of the interface font.
    const int characters[CallQuery::ColumnCount] = {7, 7, 6, 10, 8,  8, 16, 6, 4,
                                                    9, 9, 9, 16, 12, 6, 14, 15};
    const int digit = fontMetrics().horizontalAdvance(u'0');
    m_ui->legsView->setModel(m_legs);
    m_ui->legsView->verticalHeader()->hide();
    for (int column = 0; column < CallQuery::ColumnCount; ++column) {
        m_ui->callsView->setColumnWidth(column, characters[column] * digit + 12);
        m_legs->setHorizontalHeaderItem(
            column, new QStandardItem(CallQuery::columnTitle(CallQuery::Column(column))));
        m_ui->legsView->setColumnWidth(column, characters[column] * digit + 12);
    }
    m_ui->callsView->setColumnWidth(CallQueryModel::kReturnColumn, 22 * digit + 12);
    m_ui->callsView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_ui->legsView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_ui->chartView->setRenderHint(QPainter::Antialiasing);
    connectControls();
}

QueryWindow::~QueryWindow() = default;

void QueryWindow::connectControls()
{
    connect(m_ui->consultarButton, &QPushButton::clicked, this, &QueryWindow::runQuery);
    for (QLineEdit *edit :
         {m_ui->ramalEdit, m_ui->senhaEdit, m_ui->setorEdit, m_ui->numeroEdit, m_ui->estacaoEdit}) {
        connect(edit, &QLineEdit::returnPressed, this, &QueryWindow::runQuery);
        connect(edit, &QLineEdit::textEdited, m_pause, qOverload<>(&QTimer::start));
    }
    for (QDateEdit *edit : {m_ui->inicioEdit, m_ui->fimEdit})
        connect(edit, &QDateEdit::dateChanged, m_pause, qOverload<>(&QTimer::start));
    connect(m_pause, &QTimer::timeout, this, &QueryWindow::searchAfterPause);
    connect(m_search, &CallSearch::found, this, &QueryWindow::showFound);
    connect(m_search, &CallSearch::failed, this, &QueryWindow::showFailed);
    connect(m_ui->classeBox, &QComboBox::activated, this, &QueryWindow::runQuery);
    connect(m_ui->direcaoBox, &QComboBox::activated, this, &QueryWindow::runQuery);
    connect(m_ui->unansweredCheck, &QCheckBox::toggled, this, &QueryWindow::runQuery);
    connect(m_ui->perdidasBox, &QComboBox::activated, this, &QueryWindow::runQuery);
    // The calls are not put in order by their return: the indicator stays where the order is.
    connect(m_ui->callsView->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column) {
                if (column >= CallQuery::ColumnCount)
                    m_ui->callsView->horizontalHeader()->setSortIndicator(
                        int(m_model->sortColumn()), m_model->sortOrder());
            });
    connect(m_ui->viewBox, &QComboBox::activated, this, &QueryWindow::runQuery);
    connect(m_ui->callsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &QueryWindow::showLegs);
    connect(m_ui->exportCsvButton, &QPushButton::clicked, this, &QueryWindow::exportCsv);
    connect(m_ui->exportPdfButton, &QPushButton::clicked, this, &QueryWindow::exportPdf);
    connect(m_ui->saveChartButton, &QPushButton::clicked, this, &QueryWindow::saveChart);
    connect(m_ui->chartBox, &QComboBox::currentIndexChanged, this, [this] {
        m_chartCurrent = false;
        showChart();
    });
    connect(m_ui->tabs, &QTabWidget::currentChanged, this, &QueryWindow::showChart);
    connect(m_model, &CallQueryModel::readFailed, this,
            [this](const QString &message) { m_ui->totalsLabel->setText(message); });
}

void QueryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_asked == 0)
        search();
    else if (std::exchange(m_stale, false))
        followStoredCalls();
}

bool QueryWindow::searching() const
{
    return m_pause->isActive() || m_shown != m_asked;
}

void QueryWindow::followStoredCalls()
{
    if (m_asked == 0)
        return;
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    const QModelIndex current = m_ui->callsView->currentIndex();
    Followed followed;
    followed.cod = current.isValid() ? m_model->codAt(current.row()) : -1;
    followed.callsBefore = m_model->totals().calls;
    followed.scrolled = m_ui->callsView->verticalScrollBar()->value();
    followed.row = current.row();
    followed.column = current.column();
    // The newest question again, which may not be the one shown yet.
    ask(m_askedFilter);
    m_following = followed;
}

void QueryWindow::keepSelection(const Followed &followed)
{
    m_ui->callsView->verticalScrollBar()->setValue(followed.scrolled);
    if (followed.cod < 0)
        return;
    // Calls stored before the selected one in the list's order push it down by at most as many
    // rows as arrived.
    const int added =
        int(std::clamp<qint64>(m_model->totals().calls - followed.callsBefore, 0, 1000));
    const int row = m_model->rowOf(followed.cod, followed.row, added + 1);
    if (row >= 0) {
        m_ui->callsView->setCurrentIndex(m_model->index(row, followed.column));
        m_ui->callsView->scrollTo(m_model->index(row, followed.column));
    }
}

CallFilter QueryWindow::filter() const
{
    CallFilter filter;
    filter.inicio = m_ui->inicioEdit->date();
    filter.fim = m_ui->fimEdit->date();
    filter.ramal = m_ui->ramalEdit->text().trimmed();
    filter.codUsuario = m_ui->senhaEdit->text().trimmed();
    filter.setor = m_ui->setorEdit->text().trimmed();
    filter.numberPart = m_ui->numeroEdit->text().trimmed();
    filter.classe = m_ui->classeBox->currentData().toString();
    filter.estacao = m_ui->estacaoEdit->text().trimmed();
    filter.direcao = m_ui->direcaoBox->currentData().toString();
    filter.onlyUnanswered = m_ui->unansweredCheck->isChecked();
    filter.missed = CallFilter::Missed(m_ui->perdidasBox->currentData().toInt());
    filter.view = CallView(m_ui->viewBox->currentData().toInt());
    return filter;
}

void QueryWindow::runQuery()
{
    const CallFilter chosen = filter();
    if (chosen.inicio > chosen.fim) {
        m_pause->stop();
        showError(this, QStringLiteral("O período começa depois de terminar"));
        return;
    }
    search();
}

void QueryWindow::searchAfterPause()
{
    if (m_ui->inicioEdit->date() > m_ui->fimEdit->date()) {
        // Said where it does not stop the typing.
        m_ui->totalsLabel->setText(QStringLiteral("O período começa depois de terminar."));
        return;
    }
    search();
}

void QueryWindow::search()
{
    m_pause->stop();
    ask(filter());
    m_following.reset();
    m_ui->totalsLabel->setText(QStringLiteral("Consultando…"));
}

void QueryWindow::ask(const CallFilter &filter)
{
    m_askedFilter = filter;
    m_askedOrder = {m_model->sortColumn(), m_model->ascending()};
    m_asked = m_search->ask(filter, m_askedOrder.first, m_askedOrder.second,
                            CallQueryModel::kPageRows, m_store.config().maskDigits);
}

void QueryWindow::showFound(quint64 number, const CallFilter &filter,
                            const CallQuery::Totals &totals, const QList<QueriedCall> &firstRows)
{
    if (number != m_asked)
        return; // a newer question is on its way
    m_shown = number;
    // Sorted otherwise meanwhile: the rows are read again in the new order.
    const bool sameOrder = m_askedOrder == std::pair(m_model->sortColumn(), m_model->ascending());
    m_model->setFound(filter, totals, sameOrder ? firstRows : QList<QueriedCall>());
    m_ui->totalsLabel->setText(m_model->totalsText());
    m_chartCurrent = false;
    const bool calls = filter.view == CallView::Calls;
    m_ui->legsLabel->setVisible(calls);
    m_ui->legsView->setVisible(calls);
    showLegs(m_ui->callsView->currentIndex());
    showChart();
    if (const std::optional<Followed> followed = std::exchange(m_following, std::nullopt))
        keepSelection(*followed);
    emit answered();
}

void QueryWindow::showFailed(quint64 number, const QString &message)
{
    if (number != m_asked)
        return;
    m_shown = number;
    m_following.reset();
    m_ui->totalsLabel->setText(message);
    emit answered();
}

void QueryWindow::showLegs(const QModelIndex &current)
{
    m_legs->setRowCount(0);
    if (!current.isValid() || m_model->filter().view != CallView::Calls)
        return;
    guarded(this, [&] {
        const QString dateFormat = m_regional.shortDateFormat;
        const QString timeFormat = m_regional.longTimeFormat;
        for (const QueriedCall &leg : m_model->legsAt(current.row())) {
            QList<QStandardItem *> cells;
            for (int column = 0; column < CallQuery::ColumnCount; ++column) {
                cells << new QStandardItem(
                    CallQuery::cellText(leg, CallQuery::Column(column), dateFormat, timeFormat));
            }
            m_legs->appendRow(cells);
        }
    });
}

void QueryWindow::showChart()
{
    if (m_chartCurrent || m_ui->tabs->currentWidget() != m_ui->chartsTab ||
        m_model->filter().inicio.isNull())
        return;
    const auto chart = CallChart(m_ui->chartBox->currentData().toInt());
    guarded(this, [&] {
        CallQuery query(m_store, m_model->filter());
        QChart *drawn = buildCallChart(query, chart);
        QChart *previous = m_ui->chartView->chart();
        m_ui->chartView->setChart(drawn);
        delete previous;
        m_chartCurrent = true;
    });
}

QString QueryWindow::askSavePath(const QString &title, const QStringList &filters,
                                 QString *chosenFilter)
{
    QFileDialog dialog(this, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(filters.constFirst().section(u'.', -1).chopped(1));
    // A name typed without its ending gets the one of the kind chosen.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter.section(u'.', -1).chopped(1));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().constFirst();
}

void QueryWindow::exportCsv()
{
    QString chosenFilter;
    QString path = askSavePath(QStringLiteral("Exportar planilha"), {kCsvUtf8, kCsvWindows, kXlsx},
                               &chosenFilter);
    if (path.isEmpty())
        return;
    const bool workbook =
        chosenFilter == kXlsx || path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
    if (workbook)
        path = workbookPath(path);
    guarded(this, [&] {
        CallQuery query(m_store, m_model->filter());
        const qint64 calls = workbook ? CallWorkbook::save(query, path)
                                      : exportCallsCsv(query, path,
                                                       chosenFilter == kCsvWindows
                                                           ? SpreadsheetEncoding::Windows1252
                                                           : SpreadsheetEncoding::Utf8WithBom);
        QMessageBox::information(
            this, QStringLiteral("Exportar planilha"),
            QStringLiteral("%1 chamadas gravadas em %2.").arg(calls).arg(path));
    });
}

void QueryWindow::exportPdf()
{
    const QString path =
        askSavePath(QStringLiteral("Exportar PDF"), {QStringLiteral("PDF (*.pdf)")}, nullptr);
    if (path.isEmpty())
        return;
    guarded(this, [&] {
        PreparedReport report = prepareQueryReport(m_store, m_model->filter(), m_regional);
        writePdf(generatePages(report, m_regional), path);
    });
}

void QueryWindow::saveChart()
{
    showChart();
    const QString path = askSavePath(QStringLiteral("Salvar gráfico"),
                                     {QStringLiteral("Imagem PNG (*.png)")}, nullptr);
    if (path.isEmpty())
        return;
    if (!m_ui->chartView->grab().save(path, "PNG"))
        showError(this, QStringLiteral("Não foi possível gravar %1").arg(path));
}
