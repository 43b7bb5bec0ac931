/*
 * Opens a tariffs window on a temporary store holding two tariffs, edits cells with key presses,
 * and compares the message, the cell and the tariff read back from the store. Every test function
 * builds its own TariffsRig, so an edit made for one data row cannot reach the next. The edit test
 * takes its cases from a data table; the other two check which cells may be edited and the order
 * in which Tab visits the controls.
 */
#include "focusorder.h"
#include "imp_por_senha.h"
#include "modalanswer.h"
#include "store/callstore.h"
#include "store/tarifftable.h"
#include "storefixture.h"
#include "tariffswindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>

// "Tarifas" corrected in place, from the keyboard: a good value is stored and said, a bad one
// is said and put back, and the store keeps the tariff as it was.
class TestTariffsWindow : public QObject
{
    Q_OBJECT
private slots:
    void editsInPlace_data();
    void editsInPlace();
    void classAndDateStayPut();
    void tabGoesInReadingOrder();
};

namespace {

const QDate kFrom(2026, 1, 1);

// The order of the members matters: the window holds on to nothing that dies before it, because
// members are destroyed in reverse, window first, then the form, then the store.
struct TariffsRig
{
    TemporaryStore fixture;
    TFrmImporSenha reportForm{*fixture.store, RegionalSettings()};
    std::unique_ptr<TariffsWindow> window;

    TariffsRig()
    {
        // The tariffs go in before the window is built. VC1 is given first on purpose of the order
        // check: the edit test expects LDN in row 0, so the order of import cannot pass for the
        // order of the classes.
        TariffTable(*fixture.store)
            .importTariffs({{CallClass::Vc1, *Money::fromText("0,90"), 30, 6, kFrom},
                            {CallClass::Ldn, *Money::fromText("1,50"), 30, 6, kFrom}});
        window = std::make_unique<TariffsWindow>(*fixture.store, reportForm);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
    }

    QTableWidget *table() const { return window->findChild<QTableWidget *>(); }
    QString message() const
    {
        return window->findChild<QLabel *>(QStringLiteral("message"))->text();
    }
    // Reads through a new TariffTable, so the answer comes from the store and not from what the
    // window shows. A class with no tariff gives a default Tariff.
    Tariff stored(CallClass callClass) const
    {
        for (const Tariff &tariff : TariffTable(*fixture.store).tariffs()) {
            if (tariff.callClass == callClass)
                return tariff;
        }
        return {};
    }
};

} // namespace

void TestTariffsWindow::editsInPlace_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Compared as the start of the message, so a row may leave out the end of a long sentence.
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("storedTariff"); // price, minimum, increment
    QTest::newRow("price") << 1 << "0,95"
                           << "R$ 0,95"
                           << "Tarifa LDN de 01/01/2026 gravada: R$ 0,95 por minuto, mínimo 30 s, "
                              "incremento 6 s."
                           << "0,95 30 6";
    QTest::newRow("price written as money") << 1 << "R$ 2,10"
                                            << "R$ 2,10"
                                            << "Tarifa LDN de 01/01/2026 gravada: R$ 2,10"
                                            << "2,10 30 6";
    QTest::newRow("minimum") << 2 << "60"
                             << "60"
                             << "Tarifa LDN de 01/01/2026 gravada"
                             << "1,50 60 6";
    QTest::newRow("price not a value")
        << 1 << "um real"
        << "R$ 1,50"
        << "O preço por minuto \"um real\" não é um valor, como 0,25: a tarifa LDN de 01/01/2026 "
           "ficou como estava."
        << "1,50 30 6";
    // The expected text stops right after "R$ ", so the limit itself is not fixed by this test.
    QTest::newRow("price past the limit") << 1 << "99999,00"
                                          << "R$ 1,50"
                                          << "O preço por minuto \"99999,00\" passa de R$ "
                                          << "1,50 30 6";
    // A day has 86400 seconds, so 86401 is the first value past the range.
    QTest::newRow("increment past a day")
        << 3 << "86401"
        << "6"
        << "O incremento \"86401\" não é um número de segundos de 0 a 86400: a tarifa LDN"
        << "1,50 30 6";
    QTest::newRow("minimum not a number") << 2 << "trinta"
                                          << "30"
                                          << "O mínimo \"trinta\" não é um número"
                                          << "1,50 30 6";
}

void TestTariffsWindow::editsInPlace()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, said);
    QFETCH(QString, storedTariff);
    TariffsRig rig;
    QTableWidget *table = rig.table();
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("LDN")); // in the order of the classes
    table->setFocus();
    table->setCurrentCell(0, column);
    QTest::keyClick(table, Qt::Key_F2);
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    // The editor opens with the cell's present text. Selecting it makes the typed text replace it;
    // otherwise 0,95 would be added to the old price.
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QString boxed;
    // Watches for a message box that should not come. If one does, its text lands in boxed and
    // fails the comparison with an empty string below, and closing it keeps the test from waiting
    // on it.
    const auto box = whenModalShows([&](QWidget *modal) {
        boxed = qobject_cast<QMessageBox *>(modal)->text();
        modal->close();
    });
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over once back in the event loop.
    QTRY_VERIFY2(rig.message().startsWith(said), qPrintable(rig.message()));
    QCOMPARE(boxed, QString());
    QCOMPARE(table->item(0, column)->text(), shown);
    const Tariff ldn = rig.stored(CallClass::Ldn);
    // Joins the three editable values, so one comparison also catches a change to a neighbouring
    // field: typing 60 as the minimum must give "1,50 60 6".
    QCOMPARE(QStringLiteral("%1 %2 %3")
                 .arg(ldn.perMinute.toText())
                 .arg(ldn.minimumSeconds)
                 .arg(ldn.incrementSeconds),
             storedTariff);
    // The other tariff must keep its price whichever LDN cell was edited.
    QCOMPARE(rig.stored(CallClass::Vc1).perMinute.toText(), QStringLiteral("0,90"));
}

// Which tariff a row is cannot be typed over: that is "Excluir" and "Incluir".
void TestTariffsWindow::classAndDateStayPut()
{
    TariffsRig rig;
    for (const int column : {0, 4})
        QVERIFY(!(rig.table()->item(0, column)->flags() & Qt::ItemIsEditable));
    QVERIFY(rig.table()->item(0, 1)->flags() & Qt::ItemIsEditable);
}

void TestTariffsWindow::tabGoesInReadingOrder()
{
    TariffsRig rig;
    // The same list is passed in and expected back, so a control met out of turn shows up as a
    // difference.
    const QStringList order = {"table", "add",      "remove", "importFile", "inicio",
                               "fim",   "bySector", "byUser", "rerate"};
    QCOMPARE(focusOrder(rig.window.get(), order), order);
    // Tab leaves the table rather than walking its cells.
    QVERIFY(!rig.table()->tabKeyNavigation());
}

QTEST_MAIN(TestTariffsWindow)
#include "tst_tariffswindow.moc"
