/*
 * Runs the print preview window against a temporary store filled with sample calls. PreviewRig
 * builds the store and the form, and each test opens its preview through it, then drives the
 * window by its toolbar actions or its own methods. Pages may still be in the making when the
 * window opens, so the tests either check that early state at once or wait for completion. The
 * window deletes itself after closing, which two tests follow through a QPointer that turns null.
 */
#include "common/failure.h"
#include "engine/reportdocument.h"
#include "imp_por_senha.h"
#include "pdfwords.h"
#include "printpreview.h"
#include "samplecall.h"
#include "store/calllist.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"
#include "storefixture.h"

#include <QPointer>
#include <QPrintPreviewWidget>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

// The preview window: pages as they are made, printing, saving and loading, and closing early.
class TestPrintPreview : public QObject
{
    Q_OBJECT
private slots:
    void showsFirstPageThenAll();
    void closingStopsGeneration();
    void printsSavesAndLoads();
    void queryErrorOpensNoPreview();
};

namespace {

struct PreviewRig
{
    // The order of the members matters: the store is made from config, which is made from folder,
    // and form refers to the store. Destruction runs in reverse, so the folder is removed last.
    QTemporaryDir folder;
    StoreConfig config;
    std::unique_ptr<CallStore> store;
    TFrmImporSenha form;

    explicit PreviewRig(int calls)
        : config(testStoreConfig(folder)),
          store(std::make_unique<CallStore>(config, uniqueName("preview"))),
          form(*store, RegionalSettings())
    {
        store->open();
        // Gives user 0042 a name for the report to print; printsSavesAndLoads looks for "Maria" in
        // the saved PDF.
        QSqlQuery(store->database())
            .exec(QStringLiteral("INSERT INTO Usuarios VALUES ('0042', 'Maria', 'Compras')"));
        std::vector<CaptureOutcome> rows;
        for (int i = 0; i < calls; ++i)
            rows.emplace_back(sampleCall(QString::number(i)));
        CapturedCalls(*store).storeCaptured(rows, {}, QStringLiteral("pc1"));
    }

    PrintPreviewWindow *open()
    {
        return form.preview(QDate(2026, 12, 1), QDate(2026, 12, 31), QStringLiteral("0042"),
                            nullptr);
    }
};

// Matches the exact label in the window's toolbar and returns null when no action has it, so a
// changed label must be changed in the tests too.
QAction *action(PrintPreviewWindow *window, const QString &text)
{
    for (QAction *candidate : window->findChild<QToolBar *>()->actions()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

void TestPrintPreview::showsFirstPageThenAll()
{
    PreviewRig rig(1000); // 24 pages
    QPointer<PrintPreviewWindow> window = rig.open();
    QCOMPARE(window->windowTitle(), "Print Preview");
    QVERIFY(window->windowState() & Qt::WindowMaximized);
    QVERIFY(!window->isModal());
    QVERIFY(!window->pages().empty());
    // Checked before the test runs the event loop: a wait placed above could let the remaining
    // pages finish and enable printing.
    QVERIFY(!window->isComplete());
    QVERIFY(!action(window, "Print")->isEnabled());
    QVERIFY(!action(window, "Printer setup")->isEnabled());
    QVERIFY(action(window, "Zoom to width")->isChecked());

    // The spy must exist before the signal is sent; one connected after completion would wait out
    // its ten seconds and fail.
    QSignalSpy completed(window.data(), &PrintPreviewWindow::completed);
    QVERIFY(completed.wait(10'000));
    QCOMPARE(window->pages().size(), std::size_t(24));
    QVERIFY(action(window, "Print")->isEnabled());
    auto *preview = window->findChild<QPrintPreviewWidget *>();
    QCOMPARE(preview->pageCount(), 24);
    action(window, "Last page")->trigger();
    QCOMPARE(preview->currentPage(), 24);
    action(window, "100%")->trigger();
    QVERIFY(!action(window, "Zoom to width")->isChecked());
    window->close();
    QTRY_VERIFY(window.isNull());
}

void TestPrintPreview::closingStopsGeneration()
{
    // Enough calls that generation is still under way when the window closes.
    PreviewRig rig(10'000);
    QPointer<PrintPreviewWindow> window = rig.open();
    QVERIFY(!window->isComplete());
    window->close();
    QTRY_VERIFY(window.isNull());
    // The store is free again: the query is gone with the window.
    QCOMPARE(CallList(*rig.store).countCalls(), 10'000);
}

void TestPrintPreview::printsSavesAndLoads()
{
    PreviewRig rig(40);
    QPointer<PrintPreviewWindow> window = rig.open();
    QTRY_VERIFY(window->isComplete());
    QCOMPARE(window->pages().size(), std::size_t(2));

    const QString printed = rig.folder.filePath(QStringLiteral("printed.pdf"));
    // A file name makes QPrinter write to that file instead of a device, so print() needs no real
    // printer.
    window->printer().setOutputFileName(printed);
    window->print();
    QCOMPARE(readPdfWords(printed).size(), 2);

    const QString pdf = rig.folder.filePath(QStringLiteral("saved.pdf"));
    window->save(pdf);
    const QList<PdfPage> words = readPdfWords(pdf);
    QCOMPARE(words.size(), 2);
    QVERIFY(!findWord(words[0], QStringLiteral("Maria")).text.isEmpty());

    const QString own = rig.folder.filePath(QStringLiteral("saved.bilrel"));
    window->save(own);
    const ReportPages loaded = loadReport(own);
    QCOMPARE(loaded.size(), window->pages().size());
    QCOMPARE(loaded[1].texts.size(), window->pages()[1].texts.size());
    QCOMPARE(loaded[0].texts[0].text, window->pages()[0].texts[0].text);
    QCOMPARE(loaded[0].texts[0].boxMm, window->pages()[0].texts[0].boxMm);
    QVERIFY_THROWS_EXCEPTION(Failure, loadReport(pdf));
    window->close();
}

void TestPrintPreview::queryErrorOpensNoPreview()
{
    PreviewRig rig(1);
    // Dropped only after the rig is built, so that the failure comes from the preview's own query
    // and not from the setup.
    QSqlQuery(rig.store->database()).exec(QStringLiteral("DROP TABLE Usuarios"));
    QVERIFY_THROWS_EXCEPTION(Failure, rig.open());
    // This list includes hidden windows, so a preview created but never shown would also be
    // caught.
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.begin(), windows.end(), [](QWidget *window) {
        return qobject_cast<PrintPreviewWindow *>(window) != nullptr;
    }));
}

QTEST_MAIN(TestPrintPreview)
#include "tst_printpreview.moc"
