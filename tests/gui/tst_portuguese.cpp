/*
 * Checks which captions change after installQtPortuguese() and which do not. initTestCase()
 * installs the catalogue once for the whole run, so the dialogs in both tests are built with it
 * active: the first test reads translated texts from Qt's own widgets, the second finds OK and
 * Cancel unchanged under the same catalogue.
 */
#include "qtportuguese.h"
#include "setupdialog.h"
#include "showerror.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

// Qt's own dialogs speak Portuguese once its catalogue is installed, while the boxes whose
// captions the system gives keep them.
class TestPortuguese : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void qtDialogsSpeakPortuguese();
    void prescribedCaptionsStay();
};

void TestPortuguese::initTestCase()
{
    QVERIFY2(installQtPortuguese(*qApp), "qt6-translations-l10n is installed");
}

void TestPortuguese::qtDialogsSpeakPortuguese()
{
    QFileDialog files(nullptr, QStringLiteral("Exportar planilha"));
    // A native dialog has no child widgets to read, while Qt's own is made of labels and push
    // buttons. AcceptSave makes the accept button say Save rather than Open.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    QStringList texts;
    for (const QLabel *label : files.findChildren<QLabel *>())
        texts << label->text();
    for (const QPushButton *button : files.findChildren<QPushButton *>())
        texts << button->text();
    QVERIFY2(texts.contains(QStringLiteral("Cancelar")) &&
                 texts.contains(QStringLiteral("&Salvar")),
             qPrintable(texts.join(u'|')));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
}

void TestPortuguese::prescribedCaptionsStay()
{
    SetupDialog setup(PortSettings(), {QStringLiteral("ttyS0")});
    const auto *buttons = setup.findChild<QDialogButtonBox *>();
    QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
    QMessageBox confirm(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
    // SetupDialog above needed no such call; a plain QMessageBox takes its button texts from the
    // catalogue.
    keepOkCancelCaptions(confirm);
    QCOMPARE(confirm.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
}

QTEST_MAIN(TestPortuguese)
#include "tst_portuguese.moc"
