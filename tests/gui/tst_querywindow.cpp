/*
 * Drives the query window with simulated keys and clicks over a temporary store, then checks the
 * rows, the totals line, the written files and the charts. Most window tests start from QueryRig,
 * which stores known calls, shows the window and waits for its first answer. Later answers arrive
 * through the event loop, so a test acts, waits with settle() or a QTRY macro, and then reads the
 * model. The chart tests with data tables skip the window and hand a CallQuery straight to
 * buildCallChart(). Each test makes its own store, so none depends on what another left behind.
 */
#include "focusorder.h"
#include "modalanswer.h"
#include "models/callquerymodel.h"
#include "pdfwords.h"
#include "querywindow.h"
#include "samplecall.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"
#include "storefixture.h"

#include "callcharts.h"
#include "callsearch.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTabWidget>
#include <QTest>

// "Consultar chamadas" as the operator uses it: this month's calls at first, a filter typed, the
// list sorted by a column, the spreadsheet and the PDF written, a chart drawn and saved.
class TestQueryWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filtersSortsAndTotals();
    void exportsWhatTheFilterSelects();
    void drawsAndSavesCharts();
    void followsStoredCalls();
    void searchesAfterTypingPauses();
    void staleAnswerNeverReplacesNewer();
    void tabGoesInReadingOrder();
    void missedCallsAndTheirReturn();
    void showsCallsOrLegs();
    // QTest pairs a slot with the one of the same name ending in _data: the data slot runs first,
    // then the test runs once for each row it added.
    void chartsTellTheTruth_data();
    void chartsTellTheTruth();
    void rankingsReadAsPeopleReadThem_data();
    void rankingsReadAsPeopleReadThem();
};

namespace {

// A store with 31 known calls and a visible window that has already answered once. The counts and
// sums the tests expect follow from the formulas in the constructor's loop, so a change there must
// be carried into them.
struct QueryRig
{
    // Declared before the window and so destroyed after it: the window is given a reference to
    // this store.
    TemporaryStore fixture;
    std::unique_ptr<QueryWindow> window;

    QueryRig()
    {
        fixture.store->open();
        const QDate today = QDate::currentDate();
        std::vector<CaptureOutcome> calls;
        for (int i = 0; i < 30; ++i) {
            // Every third call is for 2001: i = 0, 3 ... 27 makes 10 calls, and the other 20 go to
            // 2002.
            CallRow call = sampleCall(i % 3 == 0 ? QStringLiteral("2001") : QStringLiteral("2002"),
                                      QTime(8 + i % 10, i));
            // The day stays between the 1st and today, whatever today is: on the 10th, i = 29
            // gives 1 + 9 = 10, and on the 1st all the calls fall on that day. No call lands in
            // the future or in another month.
            call.dataFinal = QDate(today.year(), today.month(), 1 + i % today.day());
            call.duracao = QStringLiteral("0:0%1:00").arg(1 + i % 9);
            // Six calls come in (i = 0, 5 ... 25), and of these 0, 10 and 20 are not answered. The
            // other 24 keep the direction sampleCall() gave them, which the totals count as
            // outgoing.
            if (i % 5 == 0) {
                call.direcao = Direction::kIncoming.toString();
                call.atendida = i % 10 != 0;
            }
            calls.push_back(call);
        }
        // Last month: not shown at first.
        CallRow old = sampleCall(QStringLiteral("2001"));
        // addMonths() shortens the day where the month is shorter (31 March gives the last day of
        // February), so this date cannot slip back into the current month.
        old.dataFinal = today.addMonths(-1);
        calls.push_back(old);
        // Stored before the window is made, so that its first question already finds them.
        CapturedCalls(*fixture.store).storeCaptured(calls, {}, QStringLiteral("pc1"));
        window = std::make_unique<QueryWindow>(*fixture.store, RegionalSettings());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // Until the newest question's answer is shown.
    void settle() const { QTRY_VERIFY_WITH_TIMEOUT(!window->searching(), 20000); }

    // Both the type and the object name must match, otherwise the result is null. The object names
    // set in the window are therefore part of what these tests rely on.
    template <typename T> T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QString totals() const { return child<QLabel>("totalsLabel")->text(); }
    QAbstractItemModel *model() const { return child<QTableView>("callsView")->model(); }

    // Answers the save dialog with a file in the fixture's folder.
    std::unique_ptr<QTimer> saveAs(const QString &name, const QString &nameFilter = {})
    {
        // The lambda runs after saveAs() has returned, so it holds copies of the folder, the name
        // and the filter. The caller must keep the returned timer until the dialog has been
        // answered, since dropping the pointer destroys the timer.
        const QString folder = fixture.folder.path();
        return whenModalShows([folder, name, nameFilter](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            if (!nameFilter.isEmpty())
                dialog->selectNameFilter(nameFilter);
            dialog->setDirectory(folder);
            // This is the name of the field in Qt's own file dialog; a native dialog would have no
            // such child.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
            // accept() is protected in QFileDialog and public in QDialog. The call is virtual, so
            // going through the base still runs the file dialog's own version.
            static_cast<QDialog *>(dialog)->accept();
        });
    }
};

} // namespace

void TestQueryWindow::initTestCase()
{
    // Resources linked in from a static library are not registered unless this is called, and it
    // has to happen before a window asks for them.
    Q_INIT_RESOURCE(resources);
}

void TestQueryWindow::missedCallsAndTheirReturn()
{
    TemporaryStore fixture;
    fixture.store->open();
    const auto call = [](const char *time, QStringView direcao, std::optional<bool> atendida,
                         const char *numero) {
        CallRow row = sampleCall(QStringLiteral("2001"), QTime::fromString(QLatin1String(time)));
        row.dataFinal = QDate::currentDate();
        row.direcao = direcao.toString();
        row.atendida = atendida;
        row.numeroDisc = QLatin1String(numero);
        return CaptureOutcome(row);
    };
    // The second call goes out six minutes after the first was missed, to the same number with a 0
    // in front, and must still count as its return. Nobody calls the third number back.
    CapturedCalls(*fixture.store)
        .storeCaptured({call("10:00:00", Direction::kIncoming, false, "1133334444"),
                        call("10:06:00", Direction::kOutgoing, {}, "01133334444"),
                        call("11:00:00", Direction::kIncoming, false, "1155556666")},
                       {}, QStringLiteral("pc1"));
    QueryWindow window(*fixture.store, RegionalSettings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *view = window.findChild<QTableView *>(QStringLiteral("callsView"));
    auto *missed = window.findChild<QComboBox *>(QStringLiteral("perdidasBox"));
    const int returnColumn = CallQueryModel::kReturnColumn;
    QCOMPARE(view->model()->headerData(returnColumn, Qt::Horizontal), QStringLiteral("Retorno"));
    const auto shown = [&] {
        QStringList texts;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            texts << view->model()->index(row, returnColumn).data().toString();
        return texts;
    };
    // Rows come in order of time. The outgoing call was not missed, so its cell is empty. The
    // return reads 0:05:00 although the times given are six minutes apart, so it is not their
    // plain difference.
    QTRY_COMPARE_WITH_TIMEOUT(shown(), (QStringList{"retornada em 0:05:00", "", "não retornada"}),
                              20000);
    // Each choice of missed calls leaves out the outgoing one: "todas" keeps two rows, and the
    // other two choices split them into one each.
    for (const auto &[choice, texts] :
         {std::pair{"todas", QStringList{"retornada em 0:05:00", "não retornada"}},
          std::pair{"retornadas", QStringList{"retornada em 0:05:00"}},
          std::pair{"não retornadas", QStringList{"não retornada"}}}) {
        missed->setCurrentIndex(missed->findText(QString::fromUtf8(choice)));
        // Setting the index from code does not emit activated(), which Qt keeps for a choice made
        // by the user, so the test emits it itself.
        emit missed->activated(missed->currentIndex());
        QTRY_COMPARE_WITH_TIMEOUT(shown(), texts, 20000);
    }
    // The list is not put in order by its return: the order and its indicator stay.
    auto *header = view->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(returnColumn) + 5, 5));
    QCOMPARE(header->sortIndicatorSection(), int(CallQuery::DataFinal));
}

void TestQueryWindow::filtersSortsAndTotals()
{
    QueryRig rig;
    QCOMPARE(rig.model()->rowCount(), 30);
    // Durations run from 1 to 9 minutes. Three full rounds make 135, and i = 27, 28 and 29 add 1,
    // 2 and 3: 141 minutes, or 2:21:00. Last month's call would show up here as a 31st.
    QVERIFY2(rig.totals().startsWith(QStringLiteral("30 chamadas · duração 2:21:00")),
             qPrintable(rig.totals()));
    QVERIFY2(rig.totals().endsWith(
                 QStringLiteral("24 de saída, 6 de entrada, 0 internas · 3 não atendidas")),
             qPrintable(rig.totals()));
    // "Entrada", then only those not answered.
    auto *direction = rig.child<QComboBox>("direcaoBox");
    // The keys move the choice as an operator would, two steps down from the first entry; Home
    // later returns to that entry.
    QTest::keyClick(direction, Qt::Key_Down);
    QTest::keyClick(direction, Qt::Key_Down);
    QCOMPARE(direction->currentText(), QStringLiteral("Entrada"));
    rig.settle();
    QCOMPARE(rig.model()->rowCount(), 6);
    QTest::keyClick(rig.child<QCheckBox>("unansweredCheck"), Qt::Key_Space);
    rig.settle();
    QCOMPARE(rig.model()->rowCount(), 3);
    // Both filters are undone before one settle(), which waits for the newest question, so the 30
    // rows belong to the filter with neither of them.
    QTest::keyClick(rig.child<QCheckBox>("unansweredCheck"), Qt::Key_Space);
    QTest::keyClick(direction, Qt::Key_Home);
    rig.settle();
    QCOMPARE(rig.model()->rowCount(), 30);

    QTest::keyClicks(rig.child<QLineEdit>("ramalEdit"), "2001");
    QTest::keyClick(rig.child<QLineEdit>("ramalEdit"), Qt::Key_Return);
    rig.settle();
    QCOMPARE(rig.model()->rowCount(), 10);
    QVERIFY2(rig.totals().startsWith(QStringLiteral("10 chamadas")), qPrintable(rig.totals()));

    // A click on "Duração" sorts by it; a second click, the longest first.
    auto *header = rig.child<QTableView>("callsView")->horizontalHeader();
    const int duration = int(CallQuery::Duracao);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(duration) + 5, 5));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(duration) + 5, 5));
    // For 2001 the minutes are 1 + i % 9 with i a multiple of 3, so they repeat 1, 4, 7: the
    // longest is 7 and the shortest 1. The rows are read without settle(), so the new order must
    // already be in place after the click.
    QCOMPARE(rig.model()->index(0, duration).data().toString(), "0:07:00");
    QCOMPARE(rig.model()->index(9, duration).data().toString(), "0:01:00");
}

void TestQueryWindow::exportsWhatTheFilterSelects()
{
    QueryRig rig;
    QTest::keyClicks(rig.child<QLineEdit>("ramalEdit"), "2001");
    rig.child<QPushButton>("consultarButton")->click();
    rig.settle();
    {
        // The save dialog, then the box that says how many calls were written.
        auto dialog = rig.saveAs(QStringLiteral("ramal"),
                                 QStringLiteral("Planilha Windows-1252, Excel antigo (*.csv)"));
        QString told;
        QTimer box;
        // The timer polls every 10 ms. While the save dialog is the active modal widget the cast
        // gives null and nothing happens; once the message box is up, its text is kept and it is
        // closed.
        QObject::connect(&box, &QTimer::timeout, [&] {
            if (auto *said = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                told = said->text();
                said->accept();
            }
        });
        box.start(10);
        // The click returns after both dialogs have closed, as they are answered by timers running
        // inside it. The timers must therefore be started first, and the next line can read the
        // text at once.
        rig.child<QPushButton>("exportCsvButton")->click();
        QCOMPARE(told, QStringLiteral("10 chamadas gravadas em %1.")
                           .arg(rig.fixture.folder.filePath(QStringLiteral("ramal.csv"))));
    }
    QFile csv(rig.fixture.folder.filePath(QStringLiteral("ramal.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QVERIFY(lines[0].startsWith("Cod;Ramal;")); // Windows-1252: no BOM
    // One heading, ten calls and the empty piece after the last line break make 12.
    QCOMPARE(lines.size(), 12);
    {
        // The Excel filter: a name typed without its ending gets .xlsx, not the dialog's .csv.
        auto dialog =
            rig.saveAs(QStringLiteral("excel"), QStringLiteral("Planilha do Excel (*.xlsx)"));
        QTimer box;
        QObject::connect(&box, &QTimer::timeout, [] {
            if (auto *said = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                said->accept();
        });
        box.start(10);
        rig.child<QPushButton>("exportCsvButton")->click();
    }
    QFile workbook(rig.fixture.folder.filePath(QStringLiteral("excel.xlsx")));
    QVERIFY(workbook.open(QIODevice::ReadOnly));
    QVERIFY(workbook.read(2) == "PK"); // a zip, as every .xlsx is

    // Only the save dialog is answered here: the PDF export is expected to finish without a
    // message box, which would otherwise wait for an answer.
    auto dialog = rig.saveAs(QStringLiteral("consulta"));
    rig.child<QPushButton>("exportPdfButton")->click();
    const QList<PdfPage> pages =
        readPdfWords(rig.fixture.folder.filePath(QStringLiteral("consulta.pdf")));
    QCOMPARE(pages.size(), 1);
    QVERIFY(!findWord(pages[0], QStringLiteral("Consulta")).text.isEmpty());
    QVERIFY(!findWord(pages[0], QStringLiteral("2001")).text.isEmpty());
    // Extension 2002 has 20 calls this month, so its absence shows that the filter reached the
    // PDF.
    QVERIFY(findWord(pages[0], QStringLiteral("2002")).text.isEmpty());
}

void TestQueryWindow::drawsAndSavesCharts()
{
    QueryRig rig;
    rig.child<QTabWidget>("tabs")->setCurrentIndex(1);
    auto *view = rig.child<QChartView>("chartView");
    QVERIFY(view->chart());
    QCOMPARE(view->chart()->title(), QStringLiteral("Chamadas por dia"));
    QVERIFY(!view->chart()->series().isEmpty());
    auto *charts = rig.child<QComboBox>("chartBox");
    // Chart 0 was checked above. For the others a chart without series and the words in its title
    // must go together: neither may appear alone.
    for (int index = 1; index < charts->count(); ++index) {
        charts->setCurrentIndex(index);
        QVERIFY(view->chart()->title().startsWith(charts->itemText(index)));
        // The sample calls have no cost: the cost charts say there is nothing to show.
        QCOMPARE(view->chart()->series().isEmpty(),
                 view->chart()->title().contains(QStringLiteral("Nada a mostrar")));
    }
    auto dialog = rig.saveAs(QStringLiteral("grafico.png"));
    rig.child<QPushButton>("saveChartButton")->click();
    const QImage saved(rig.fixture.folder.filePath(QStringLiteral("grafico.png")));
    QVERIFY(!saved.isNull());
    QVERIFY(saved.width() > 200);
}

// Two records of one transferred call: one row of two legs, the legs beneath it; or each leg.
void TestQueryWindow::showsCallsOrLegs()
{
    QueryRig rig;
    // Records 2 and 3 become legs 1 and 2 of one call with the key 'T'. They were stored at i = 1
    // and i = 2, so they last 2 and 3 minutes.
    QVERIFY(QSqlQuery(rig.fixture.store->database())
                .exec(QStringLiteral("UPDATE Tbl_Simples SET Chave_Chamada = 'T', Perna = Cod - 1 "
                                     "WHERE Cod IN (2, 3)")));
    // The table was changed behind the window's back, so the question has to be asked again.
    QTest::mouseClick(rig.child<QPushButton>("consultarButton"), Qt::LeftButton);
    rig.settle();
    QCOMPARE(rig.model()->rowCount(), 29);
    // Joining two records takes one row away but no time: the sum stays 2:21:00.
    QVERIFY2(rig.totals().startsWith(QStringLiteral("29 chamadas · duração 2:21:00")),
             qPrintable(rig.totals()));
    auto *calls = rig.child<QTableView>("callsView");
    auto *legs = rig.child<QTableView>("legsView");
    int tied = -1;
    // The row is looked up by its Cod, because its place in the list depends on the day of the
    // month the test runs.
    for (int row = 0; row < rig.model()->rowCount(); ++row) {
        if (rig.model()->index(row, CallQuery::Cod).data().toLongLong() == 2)
            tied = row;
    }
    QVERIFY(tied >= 0);
    QCOMPARE(rig.model()->index(tied, CallQuery::Pernas).data().toString(), QStringLiteral("2"));
    // The row of the call adds its legs, 2 + 3 minutes; further down, the second leg shows its own
    // 3 minutes.
    QCOMPARE(rig.model()->index(tied, CallQuery::Duracao).data().toString(),
             QStringLiteral("0:05:00"));
    calls->setCurrentIndex(rig.model()->index(tied, CallQuery::Ramal));
    QCOMPARE(legs->model()->rowCount(), 2);
    QCOMPARE(legs->model()->index(1, CallQuery::Cod).data().toString(), QStringLiteral("3"));
    QCOMPARE(legs->model()->index(1, CallQuery::Duracao).data().toString(),
             QStringLiteral("0:03:00"));

    auto *view = rig.child<QComboBox>("viewBox");
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentText(), QStringLiteral("Pernas (cada registro)"));
    rig.settle();
    QCOMPARE(rig.model()->rowCount(), 30);
    QVERIFY2(rig.totals().startsWith(QStringLiteral("30 pernas · duração 2:21:00")),
             qPrintable(rig.totals()));
    // isHidden() asks whether the view itself was hidden; isVisible() would also be false because
    // of a hidden parent.
    QVERIFY(legs->isHidden());
}

void TestQueryWindow::followsStoredCalls()
{
    QueryRig rig;
    auto *view = rig.child<QTableView>("callsView");
    // The selection is remembered by Cod and not by row number, since new calls above it will move
    // the row.
    view->setCurrentIndex(rig.model()->index(4, CallQuery::Ramal));
    const QVariant selected = rig.model()->index(4, CallQuery::Cod).data();
    const QDate today = QDate::currentDate();
    // Two calls in the filter, one of them earlier than the selected call, and one outside it.
    CallRow early = sampleCall(QStringLiteral("2003"), QTime(0, 0, 1));
    early.dataFinal = QDate(today.year(), today.month(), 1);
    CallRow late = sampleCall(QStringLiteral("2003"), QTime(23, 59));
    late.dataFinal = today;
    CallRow outside = sampleCall(QStringLiteral("2003"));
    outside.dataFinal = today.addYears(-1);
    CapturedCalls(*rig.fixture.store)
        .storeCaptured({early, late, outside}, {}, QStringLiteral("pc1"));
    // The new calls reach the window when it is told to look. The call at one second past midnight
    // on the 1st goes above the selected one and moves it from row 4 to row 5; the one at 23:59
    // today goes below it.
    rig.window->followStoredCalls();
    rig.settle();
    QCOMPARE(rig.model()->rowCount(), 32);
    QVERIFY2(rig.totals().startsWith(QStringLiteral("32 chamadas")), qPrintable(rig.totals()));
    QCOMPARE(view->currentIndex().row(), 5);
    QCOMPARE(rig.model()->index(5, CallQuery::Cod).data(), selected);
    QCOMPARE(view->currentIndex().column(), int(CallQuery::Ramal));

    // A hidden window catches up when it shows again.
    rig.window->hide();
    // The same call stored a second time counts as one more record, which is why 32 becomes 33.
    // Until the window is shown the list must keep its 32 rows.
    CapturedCalls(*rig.fixture.store).storeCaptured({late}, {}, QStringLiteral("pc1"));
    rig.window->followStoredCalls();
    QCOMPARE(rig.model()->rowCount(), 32);
    rig.window->show();
    rig.settle();
    QCOMPARE(rig.model()->rowCount(), 33);
}

// What is typed is searched for once typing pauses: one question for a word typed, none before
// the pause; Enter asks at once.
void TestQueryWindow::searchesAfterTypingPauses()
{
    QueryRig rig;
    // The spy is made after the rig has settled, so the window's first answer is not counted.
    QSignalSpy answered(rig.window.get(), &QueryWindow::answered);
    auto *extension = rig.child<QLineEdit>("ramalEdit");
    QTest::keyClicks(extension, "2001");
    // searching() is true from the first key on, before the question is asked. This is what lets
    // settle() cover the typing pause too, while the old 30 rows stay on screen.
    QVERIFY(rig.window->searching());
    QCOMPARE(rig.model()->rowCount(), 30);
    QVERIFY(answered.wait(20000));
    rig.settle();
    // Four keys were typed and one answer came: a question for each key would have given more.
    QCOMPARE(answered.size(), 1);
    QCOMPARE(rig.model()->rowCount(), 10);
    QVERIFY2(rig.totals().startsWith(QStringLiteral("10 chamadas")), qPrintable(rig.totals()));

    // An inverted period is said in the totals line, without a box in the way of the typing.
    rig.child<QDateEdit>("inicioEdit")->setDate(QDate::currentDate().addMonths(2));
    QTRY_COMPARE(rig.totals(), QStringLiteral("O período começa depois de terminar."));
    QVERIFY(!QApplication::activeModalWidget());
    // The start is now the very date of last month's call to 2001. That call joins the ten of this
    // month, so the first day of the period is included.
    rig.child<QDateEdit>("inicioEdit")->setDate(QDate::currentDate().addMonths(-1));
    QTRY_VERIFY(rig.totals().startsWith(QStringLiteral("11 chamadas")));
}

// Questions asked one after another: the list ends with the newest one's answer, whatever
// order the answers come in.
void TestQueryWindow::staleAnswerNeverReplacesNewer()
{
    QueryRig rig;
    auto *extension = rig.child<QLineEdit>("ramalEdit");
    QSignalSpy found(rig.window->findChild<CallSearch *>(), &CallSearch::found);
    // setText() replaces the whole text, and Enter then asks at once, so the second question
    // follows without waiting for the first answer.
    extension->setText(QStringLiteral("2001"));
    QTest::keyClick(extension, Qt::Key_Return);
    extension->setText(QStringLiteral("2002"));
    QTest::keyClick(extension, Qt::Key_Return);
    rig.settle();
    QCOMPARE(rig.model()->rowCount(), 20);
    QVERIFY(!found.isEmpty());
    // The first answer arriving late, as it would from a slow question.
    const quint64 older = found.constFirst()[0].toULongLong() - 1;
    CallQuery::Totals many;
    // 999 calls and a day in 2000 match nothing on screen, so if this answer were taken, the rows
    // or the totals would give it away.
    many.calls = 999;
    CallFilter other;
    other.inicio = QDate(2000, 1, 1);
    other.fim = QDate(2000, 1, 1);
    emit rig.window->findChild<CallSearch *>()->found(older, other, many, {});
    QCOMPARE(rig.model()->rowCount(), 20);
    QVERIFY2(rig.totals().startsWith(QStringLiteral("20 chamadas")), qPrintable(rig.totals()));
}

// Tab goes through the filter as it reads, then the list and what is done with it.
void TestQueryWindow::tabGoesInReadingOrder()
{
    QueryRig rig;
    const QStringList order = {
        "inicioEdit",      "fimEdit",        "ramalEdit",   "senhaEdit",       "setorEdit",
        "numeroEdit",      "classeBox",      "estacaoEdit", "direcaoBox",      "unansweredCheck",
        "consultarButton", "tabs",           "callsView",   "exportCsvButton", "exportPdfButton",
        "chartBox",        "saveChartButton"};
    // The same list says which widgets to look for and the order in which they must come.
    QCOMPARE(focusOrder(rig.window.get(), order), order);
    // Tab leaves the list rather than walking its cells.
    QVERIFY(!rig.child<QTableView>("callsView")->tabKeyNavigation());
}

void TestQueryWindow::chartsTellTheTruth_data()
{
    QTest::addColumn<int>("chart");
    QTest::addColumn<QDate>("inicio");
    QTest::addColumn<QDate>("fim");
    QTest::addColumn<QList<qreal>>("bars"); // empty: a line, its points below
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("said");
    // The store holds two calls on 15/12/2026 and one on 17/12/2026; the rows differ in the chart
    // and in the period asked for.
    const auto perDay = int(CallChart::CallsPerDay);
    QTest::newRow("one day: its bar")
        << perDay << QDate(2026, 12, 15) << QDate(2026, 12, 15) << QList<qreal>{2} << 0 << "";
    QTest::newRow("days without calls drawn as zero")
        << perDay << QDate(2026, 12, 14) << QDate(2026, 12, 18) << QList<qreal>{0, 2, 0, 1, 0} << 0
        << "";
    // 2026 has 365 days. Too many for bars, they become a line with one point a day, empty days
    // included.
    QTest::newRow("a year: a point a day")
        << perDay << QDate(2026, 1, 1) << QDate(2026, 12, 31) << QList<qreal>{} << 365 << "";
    // Ten years of twelve months make 120 points, and the title has to say that the calls were
    // added up by month.
    QTest::newRow("ten years: a point a month")
        << perDay << QDate(2017, 1, 1) << QDate(2026, 12, 31) << QList<qreal>{} << 120
        << "(somadas por mês)";
    // The widest period QDate can take here, years 1 to 9999, must still give a bounded number of
    // points: one a year.
    QTest::newRow("every day there is: a point a year")
        << perDay << QDate(1, 1, 1) << QDate(9999, 12, 31) << QList<qreal>{} << 9999
        << "(somadas por ano)";
    QTest::newRow("cost ranking with no cost")
        << int(CallChart::TopExtensionsByCost) << QDate(2026, 12, 1) << QDate(2026, 12, 31)
        << QList<qreal>{} << 0 << "Nada a mostrar: nenhuma chamada com custo no período.";
    QTest::newRow("ranking of an empty period")
        << int(CallChart::TopUsersByCalls) << QDate(2025, 1, 1) << QDate(2025, 1, 31)
        << QList<qreal>{} << 0 << "Nada a mostrar: nenhuma chamada no período.";
}

void TestQueryWindow::chartsTellTheTruth()
{
    QFETCH(int, chart);
    QFETCH(QDate, inicio);
    QFETCH(QDate, fim);
    QFETCH(QList<qreal>, bars);
    QFETCH(int, points);
    QFETCH(QString, said);
    TemporaryStore fixture;
    CallRow later = sampleCall(QStringLiteral("2002"), QTime(11, 0));
    later.dataFinal = QDate(2026, 12, 17);
    CapturedCalls(*fixture.store)
        .storeCaptured(
            {sampleCall(QStringLiteral("2001")), sampleCall(QStringLiteral("2002")), later}, {},
            QStringLiteral("pc1"));
    CallFilter filter;
    filter.inicio = inicio;
    filter.fim = fim;
    CallQuery query(*fixture.store, filter);
    // buildCallChart() returns a bare pointer with no parent given, so the test keeps the chart
    // and deletes it.
    const std::unique_ptr<QChart> drawn(buildCallChart(query, CallChart(chart)));
    // A row with text and no points expects an empty chart and ends here. A row with both, such as
    // the sums by month, goes on to have its points checked.
    if (!said.isEmpty()) {
        QVERIFY2(drawn->title().endsWith(said), qPrintable(drawn->title()));
        if (points == 0) {
            QVERIFY(drawn->series().isEmpty());
            return;
        }
    }
    QCOMPARE(drawn->series().size(), 1);
    if (!bars.isEmpty()) {
        auto *series = qobject_cast<QBarSeries *>(drawn->series().constFirst());
        QVERIFY(series);
        QList<qreal> values;
        for (int i = 0; i < series->barSets().constFirst()->count(); ++i)
            values << series->barSets().constFirst()->at(i);
        QCOMPARE(values, bars);
        return;
    }
    auto *line = qobject_cast<QLineSeries *>(drawn->series().constFirst());
    QVERIFY(line);
    QCOMPARE(line->count(), points);
    qreal drawnCalls = 0;
    for (int i = 0; i < line->count(); ++i)
        drawnCalls += line->at(i).y();
    // Whatever the step, day, month or year, the points must add up to the three stored calls:
    // none lost or counted twice at a boundary.
    QCOMPARE(drawnCalls, 3.0);
    // Counting from 0 on 1 January, 15 December is the 349th day and so index 348, where the two
    // calls of that day must be.
    if (points == 365)
        QCOMPARE(line->at(348).y(), 2.0); // 15/12
}

// A ranking names each amount beside its bar, as people write it (a label inside a short bar
// would be cut), and its axis counts in the same form: money to the centavo with thousands
// grouped, time as h:mm, counts with their noun.
void TestQueryWindow::rankingsReadAsPeopleReadThem_data()
{
    QTest::addColumn<int>("chart");
    QTest::addColumn<QStringList>("labels"); // the bars' names, the first at the bottom
    QTest::addColumn<QString>("axisMark");   // every mark of the amount axis reads like this
    // The smallest amount comes first. Costs are stored in ten-thousandths of a real: 12345600
    // reads R$ 1.234,56, and the two calls at 50 make 100, or R$ 0,01.
    QTest::newRow("money") << int(CallChart::TopExtensionsByCost)
                           << QStringList{"2002 · R$ 0,01", "2001 · R$ 1.234,56"}
                           << R"(^R\$ \d{1,3}(\.\d{3})*,\d\d$)";
    // Time is rounded to the nearest minute after adding: twice 0:29:58 is 0:59:56 and reads 1:00,
    // while 1:33:02 reads 1:33.
    QTest::newRow("time") << int(CallChart::TopExtensionsByDuration)
                          << QStringList{"2002 · 1:00", "2001 · 1:33"} << R"(^\d+:\d\d$)";
    // One call takes the singular and two the plural. By number of calls 2002 leads, so the order
    // is the reverse of the other two rows.
    QTest::newRow("calls") << int(CallChart::TopExtensionsByCalls)
                           << QStringList{"2001 · 1 chamada", "2002 · 2 chamadas"} << R"(^\d+$)";
}

void TestQueryWindow::rankingsReadAsPeopleReadThem()
{
    QFETCH(int, chart);
    QFETCH(QStringList, labels);
    QFETCH(QString, axisMark);
    TemporaryStore fixture;
    CallRow longest = sampleCall(QStringLiteral("2001"));
    longest.duracao = QStringLiteral("1:33:02");
    CallRow shortest = sampleCall(QStringLiteral("2002"));
    shortest.duracao = QStringLiteral("0:29:58");
    CapturedCalls(*fixture.store)
        .storeCaptured({longest, shortest, shortest}, {}, QStringLiteral("pc1"));
    // R$ 1.234,56 for 2001, a centavo for 2002's two calls.
    QVERIFY(QSqlQuery(fixture.store->database())
                .exec(QStringLiteral("UPDATE Tbl_Simples SET Classe = 'LOCAL', Custo = CASE "
                                     "Ramal WHEN '2001' THEN 12345600 ELSE 50 END")));
    CallFilter filter;
    filter.inicio = QDate(2026, 12, 1);
    filter.fim = QDate(2026, 12, 31);
    CallQuery query(*fixture.store, filter);
    const std::unique_ptr<QChart> drawn(buildCallChart(query, CallChart(chart)));
    QStringList names;
    QStringList marks;
    // The names sit on the category axis of the bars and the amounts on a QCategoryAxis, whose
    // marks carry their own text. Neither class derives from the other, so each axis matches one
    // branch at most.
    for (QAbstractAxis *axis : drawn->axes()) {
        if (auto *categories = qobject_cast<QBarCategoryAxis *>(axis))
            names = categories->categories();
        else if (auto *amounts = qobject_cast<QCategoryAxis *>(axis))
            marks = amounts->categoriesLabels();
    }
    QCOMPARE(names, labels);
    // Without this an axis with no marks would pass, because the loop below would have nothing to
    // check.
    QVERIFY(marks.size() >= 2);
    const QRegularExpression mark(axisMark);
    for (const QString &each : marks)
        QVERIFY2(mark.match(each).hasMatch(), qPrintable(marks.join(u'|')));
}

// Widgets need the QApplication this creates. The .moc file is included because the class with
// Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestQueryWindow)
#include "tst_querywindow.moc"
