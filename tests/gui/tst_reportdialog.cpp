/*
 * Drives the report dialog through its own widgets, on a temporary store, and checks what the user
 * sees: layout, captions, dates, keys and the previews that printing opens. DialogRig fills a
 * store through seeded(), builds the form on that store and the dialog on the form, and collects
 * the windows announced by previewOpened. The tests set a kind, a code and dates, press a button,
 * and compare the widgets, the collected previews or the texts on their pages. The rig's members
 * are declared in the order they depend on each other, and that order has to stay.
 */
#include "captionfit.h"
#include "imp_por_senha.h"
#include "printpreview.h"
#include "relgeral.h"
#include "samplecall.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"
#include "storefixture.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// "Relatórios Gerais": the choices, what showing and hiding keep, and what "Imprimir" opens.
class TestReportDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layout();
    void captionFollowsKind();
    void datesResetOnShowOnly();
    void escapeKeepsItOpenAndOkHides();
    void imprimirWithoutKindDoesNothing();
    void imprimirOpensPreviews_data();
    void imprimirOpensPreviews();
    void enterPressesImprimir();
    void focusOrder();
    void captionsShowWhole_data();
    void captionsShowWhole();
};

namespace {

// A store with one user and three of today's calls.
CallStore &seeded(CallStore &store)
{
    // The store is opened before the insert, which needs a live connection. It is handed back by
    // reference so that DialogRig can fill it inside a member initialiser, before the form is
    // built.
    store.open();
    QSqlQuery(store.database())
        .exec(QStringLiteral("INSERT INTO Usuarios VALUES ('0042', 'Maria', 'Compras')"));
    std::vector<CaptureOutcome> calls;
    for (int i = 0; i < 3; ++i) {
        CallRow call = sampleCall(QStringLiteral("2001"));
        // Today's date puts the calls inside the dialog's starting period, yesterday to today, so
        // a test that leaves the dates alone still selects them.
        call.dataFinal = QDate::currentDate();
        calls.emplace_back(call);
    }
    CapturedCalls(store).storeCaptured(calls, {}, QStringLiteral("pc1"));
    return store;
}

struct DialogRig
{
    QTemporaryDir folder;
    StoreConfig config = testStoreConfig(folder);
    CallStore store{config, uniqueName("dialog")};
    TFrmImporSenha form{seeded(store), RegionalSettings()};
    TFrnrelGeral dialog{form};
    QList<QPointer<PrintPreviewWindow>> previews;

    DialogRig()
    {
        QObject::connect(&dialog, &TFrnrelGeral::previewOpened,
                         [this](PrintPreviewWindow *window) { previews << window; });
        dialog.show();
    }
    ~DialogRig()
    {
        // Previews go first, while the form and store they came from still exist. An entry whose
        // window is already gone is a null QPointer, and deleting null does nothing.
        for (const auto &preview : previews)
            delete preview.data();
    }

    template <typename T> T *child(const char *name)
    {
        // findChild gives null when no child has that name and type, and the callers use the
        // result unchecked, so an object renamed in the dialog has to be renamed here too.
        return dialog.findChild<T *>(QLatin1String(name));
    }
    void choose(const char *kind) { child<QRadioButton>(kind)->click(); }
};

} // namespace

void TestReportDialog::initTestCase()
{
    // Registers resources that may sit in a static library, where the linker could otherwise drop
    // them. The macro cannot be used inside a namespace.
    Q_INIT_RESOURCE(resources);
}

void TestReportDialog::layout()
{
    DialogRig rig;
    QCOMPARE(rig.dialog.windowTitle(), QStringLiteral("Relatórios Gerais"));
    QVERIFY(!rig.dialog.isModal());
    QVERIFY(!(rig.dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(rig.dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(rig.child<QGroupBox>("RgTipo")->geometry(), QRect(7, 12, 183, 110));
    QCOMPARE(rig.child<QGroupBox>("RgTipo")->title(), "Tipo");
    QCOMPARE(rig.child<QLabel>("LbCaption")->geometry(), QRect(198, 13, 187, 13));
    QCOMPARE(rig.child<QLineEdit>("EdtRamal")->geometry(), QRect(196, 28, 183, 21));
    QCOMPARE(rig.child<QDateEdit>("DtInicial")->geometry(), QRect(199, 69, 89, 21));
    QCOMPARE(rig.child<QDateEdit>("DtFinal")->geometry(), QRect(295, 69, 89, 21));
    QCOMPARE(rig.child<QPushButton>("BitBtn3")->geometry(), QRect(199, 97, 81, 25));
    QCOMPARE(rig.child<QPushButton>("BitBtn1")->geometry(), QRect(302, 97, 81, 25));
    QCOMPARE(rig.child<QPushButton>("BitBtn3")->text(), "Imprimir");
    QCOMPARE(rig.child<QPushButton>("BitBtn1")->text(), "OK");
    for (const char *kind : {"porRamal", "porSenha", "geral"})
        QVERIFY(!rig.child<QRadioButton>(kind)->isChecked());
}

void TestReportDialog::captionFollowsKind()
{
    DialogRig rig;
    QLabel *caption = rig.child<QLabel>("LbCaption");
    QCOMPARE(caption->text(), "Digite o Nr do Ramal");
    rig.choose("porSenha");
    QCOMPARE(caption->text(), "Digite o Nr da Senha");
    rig.choose("geral");
    QCOMPARE(caption->text(), "Digite o Nr da Senha");
    rig.choose("porRamal");
    QCOMPARE(caption->text(), "Digite o Nr do Ramal");
}

void TestReportDialog::datesResetOnShowOnly()
{
    DialogRig rig;
    const QDate today = QDate::currentDate();
    QDateEdit *start = rig.child<QDateEdit>("DtInicial");
    QCOMPARE(start->date(), today.addDays(-1));
    QCOMPARE(rig.child<QDateEdit>("DtFinal")->date(), today);
    start->setDate(QDate(2026, 1, 1));
    // show() on a window already visible sends no show event, so the date set above must survive
    // it. After hide() and show() the default of yesterday returns.
    rig.dialog.show(); // brought to the front again
    rig.dialog.raise();
    QCOMPARE(start->date(), QDate(2026, 1, 1));
    rig.dialog.hide();
    rig.dialog.show();
    QCOMPARE(start->date(), today.addDays(-1));
}

void TestReportDialog::escapeKeepsItOpenAndOkHides()
{
    DialogRig rig;
    rig.choose("porSenha");
    rig.child<QLineEdit>("EdtRamal")->setText(" 42");
    QTest::keyClick(&rig.dialog, Qt::Key_Escape);
    QVERIFY(rig.dialog.isVisible());
    rig.child<QPushButton>("BitBtn1")->click();
    QVERIFY(!rig.dialog.isVisible());
    // Unlike the dates, the kind and the typed code outlive hiding. The leading blank shows that
    // the text comes back untrimmed.
    rig.dialog.show();
    QVERIFY(rig.child<QRadioButton>("porSenha")->isChecked());
    QCOMPARE(rig.child<QLineEdit>("EdtRamal")->text(), " 42");
    rig.dialog.close(); // the close box only hides it
    QVERIFY(!rig.dialog.isVisible());
}

void TestReportDialog::imprimirWithoutKindDoesNothing()
{
    DialogRig rig;
    rig.child<QPushButton>("BitBtn3")->click();
    QCOMPARE(rig.previews.size(), 0);
}

void TestReportDialog::imprimirOpensPreviews_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("daysBack"); // start date before today; negative: after the end
    // Texts beyond those of an empty report, which has one empty detail band: two more rows of
    // detail texts when the three calls are selected.
    QTest::addColumn<int>("texts");
    // The count is two extra rows times the texts in a row: 6 is 2 x 3 here, 14 is 2 x 7 for
    // porRamal and 20 is 2 x 10 for geral. A report that selects nothing adds 0.
    QTest::newRow("por senha") << "porSenha"
                               << "0042" << 1 << 6;
    // The blank counts as part of the code: " 0042" does not match the user 0042, so no call is
    // selected.
    QTest::newRow("por senha, code as typed") << "porSenha"
                                              << " 0042" << 1 << 0;
    QTest::newRow("por senha, empty code") << "porSenha"
                                           << "" << 1 << 0;
    QTest::newRow("start after end") << "porSenha"
                                     << "0042" << -1 << 0;
    // The extension and general reports print each call's class and cost too.
    QTest::newRow("por ramal") << "porRamal"
                               << "2001" << 1 << 14;
    QTest::newRow("geral") << "geral"
                           << "" << 1 << 20;
}

void TestReportDialog::imprimirOpensPreviews()
{
    QFETCH(QString, kind);
    QFETCH(QString, code);
    QFETCH(int, daysBack);
    QFETCH(int, texts);
    DialogRig rig;
    rig.choose(kind.toLatin1().constData());
    rig.child<QLineEdit>("EdtRamal")->setText(code);
    // With daysBack 1 the start is yesterday, with -1 it is tomorrow. In the second case the end
    // also moves to two days ago; the reversed period still opens a preview, but an empty one.
    rig.child<QDateEdit>("DtInicial")->setDate(QDate::currentDate().addDays(-daysBack));
    if (daysBack < 0)
        rig.child<QDateEdit>("DtFinal")->setDate(QDate::currentDate().addDays(-2));
    rig.child<QPushButton>("BitBtn3")->click();
    QCOMPARE(rig.previews.size(), 1);
    QTRY_VERIFY(rig.previews.first()->isComplete());
    const ReportPages &pages = rig.previews.first()->pages();
    QCOMPARE(pages.size(), std::size_t(1));

    // A second "Imprimir" opens a preview of its own; the first keeps its pages.
    rig.child<QPushButton>("BitBtn3")->click();
    QCOMPARE(rig.previews.size(), 2);
    QVERIFY(rig.previews.first());
    QCOMPARE(rig.previews.first()->pages().size(), std::size_t(1));

    // The texts of an empty report of the same kind, and those the rows add.
    const auto emptyRequest = [&] {
        // The baseline copies the dialog's current request, and so its kind and code, then puts
        // the start one day after the end, which no call can satisfy.
        ReportRequest request = *rig.dialog.request();
        request.inicio = QDate(2000, 1, 2);
        request.fim = QDate(2000, 1, 1);
        return request;
    }();
    // Asked of the form directly, not through the dialog's button, so the test deletes this window
    // itself once its texts are counted.
    PrintPreviewWindow *empty = rig.form.preview(emptyRequest, nullptr);
    QTRY_VERIFY(empty->isComplete());
    const std::size_t emptyTexts = empty->pages().front().texts.size();
    delete empty;
    QCOMPARE(int(pages.front().texts.size() - emptyTexts), texts);
}

void TestReportDialog::enterPressesImprimir()
{
    DialogRig rig;
    rig.choose("porSenha");
    rig.child<QLineEdit>("EdtRamal")->setText("0042");
    rig.child<QLineEdit>("EdtRamal")->setFocus();
    QTest::keyClick(rig.child<QLineEdit>("EdtRamal"), Qt::Key_Return);
    QCOMPARE(rig.previews.size(), 1);
    // In the code field Return pressed the default button, which prints. A focused button takes
    // Return itself: OK hides the dialog, and the preview count stays at 1.
    rig.child<QPushButton>("BitBtn1")->setFocus();
    QTest::keyClick(rig.child<QPushButton>("BitBtn1"), Qt::Key_Return);
    QVERIFY(!rig.dialog.isVisible());
    QCOMPARE(rig.previews.size(), 1);
}

void TestReportDialog::focusOrder()
{
    DialogRig rig;
    // Keyboard focus needs an active window; without one focusWidget() can be null, and the loop
    // below dereferences it.
    QVERIFY(QTest::qWaitForWindowActive(&rig.dialog));
    rig.choose("porSenha");
    rig.child<QRadioButton>("porSenha")->setFocus();
    QStringList order;
    // Records each stop before Tab leaves it. A radio button counts as RgTipo, since the group is
    // one stop whichever button is chosen. Both push buttons come before the dates, although
    // layout() places the dates above them.
    for (int i = 0; i < 6; ++i) {
        QWidget *focus = QApplication::focusWidget();
        order << (qobject_cast<QRadioButton *>(focus) ? QStringLiteral("RgTipo")
                                                      : focus->objectName());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(order,
             (QStringList{"RgTipo", "EdtRamal", "BitBtn3", "BitBtn1", "DtInicial", "DtFinal"}));
}

void TestReportDialog::captionsShowWhole_data()
{
    QTest::addColumn<QString>("kind"); // the radio button chosen first, or none
    QTest::addColumn<QString>("control");
    for (const char *control :
         {"porRamal", "porSenha", "geral", "Label1", "BitBtn3", "BitBtn1", "RgTipo", "LbCaption"})
        QTest::newRow(control) << "" << control;
    for (const char *kind : {"porRamal", "porSenha", "geral"})
        QTest::newRow(qPrintable(QStringLiteral("LbCaption after %1").arg(kind)))
            << kind << "LbCaption";
}

void TestReportDialog::captionsShowWhole()
{
    QFETCH(QString, kind);
    QFETCH(QString, control);
    DialogRig rig;
    if (!kind.isEmpty())
        rig.choose(qPrintable(kind));
    const auto *widget = rig.dialog.findChild<QWidget *>(control);
    QVERIFY(widget);
    const int overflow = captionOverflow(widget);
    QVERIFY2(overflow <= 0, qPrintable(QStringLiteral("%1 px too wide").arg(overflow)));
}

QTEST_MAIN(TestReportDialog)
#include "tst_reportdialog.moc"
