/*
 * Clicks through the tabs of the users window and checks the outcome both in its tables and in the
 * store. The tabs are reached by index: users 0, extensions 1, departments 2, portal users 3.
 * Dialogs run inside click(), so a test arranges the answers first, with whenModalShows, and
 * clicks afterwards. The timers that come back from it are kept in variables until the dialog is
 * done, since destroying one would stop it.
 */
#include "modalanswer.h"
#include "store/audittrail.h"
#include "store/departments.h"
#include "store/directory.h"
#include "store/portalusers.h"
#include "storefixture.h"
#include "userswindow.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>

// "Usuários" as an operator uses it: find, add, refuse a duplicate, delete, and see what
// another desk changed.
class TestUsersWindow : public QObject
{
    Q_OBJECT
private slots:
    void searchFindsByAnyColumn();
    void addThroughTheDialog();
    void duplicateIsRefusedWithItsReason();
    void deleteAsksFirst();
    void showsWhatAnotherDeskChanged();
    void portalPeopleComeAndGoAudited();
    void departmentsWithManagerAndBudget();
};

namespace {

// The window is built with the members, before the constructor's body opens the store and imports
// the users, so the rows must reach the table after that. Being declared last, the window is also
// destroyed before the store it refers to.
struct WindowRig
{
    TemporaryStore fixture;
    UsersWindow window{*fixture.store, fixture.config};

    WindowRig()
    {
        fixture.store->open();
        // Imported with 0042 first, while the tests expect 0007 first, so the table has to sort by
        // code.
        Directory(*fixture.store, Directory::Kind::Users)
            .importAll({{"0042", "Maria", "Compras"}, {"0007", "José", "Vendas"}});
        window.show();
    }
    // findChild searches the whole tree below a widget, and other tabs have tables of their own.
    // Starting from the first page keeps the lookups on the users.
    QWidget *usersPage() const { return window.findChild<QTabWidget *>()->widget(0); }
    QTableWidget *table() const { return usersPage()->findChild<QTableWidget *>(); }
    // Goes by rowCount(), which also counts hidden rows, so a search has to take the rows out of
    // the table rather than hide them.
    QStringList codes() const
    {
        QStringList found;
        for (int row = 0; row < table()->rowCount(); ++row)
            found << table()->item(row, 0)->text();
        return found;
    }
    QPushButton *button(const char *name) const
    {
        return usersPage()->findChild<QPushButton *>(QLatin1String(name));
    }
};

// Fills the entry dialog when it shows and presses OK.
auto fillEntry(const QStringList &texts)
{
    // The texts are captured by value because the callback runs later, when the caller's temporary
    // list is gone. The list needs three entries: code, name and department.
    return whenModalShows([texts](QWidget *dialog) {
        const char *names[] = {"code", "nome", "setor"};
        for (int i = 0; i < 3; ++i)
            dialog->findChild<QLineEdit *>(QLatin1String(names[i]))->setText(texts[i]);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}

// A field's object name and the text typed into it.
using Answers = QList<std::pair<const char *, QString>>;

// Types the answers into the dialog when it shows, and presses OK.
auto answerDialog(const Answers &answers)
{
    // Fields not named in the answers keep what the dialog already holds. The department test
    // relies on it: its second answer leaves out the department typed in the first.
    return whenModalShows([answers](QWidget *dialog) {
        for (const auto &[name, text] : answers)
            dialog->findChild<QLineEdit *>(QLatin1String(name))->setText(text);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}

// Presses the button and answers its dialog with `first`, which is refused with a message; the
// dialog comes back to be mended and gets `second`. Returns the message.
QString refusedThenMended(QPushButton *button, const Answers &first, const Answers &second)
{
    // Three watchers work in turn while click() is still running: the first fills the dialog, the
    // second reads and closes the message, the third fills the dialog again. The variables are
    // declared out here because the callbacks refer to them and the timers must outlive the
    // callbacks that create them.
    QString shown;
    const auto firstAnswers = answerDialog(first);
    std::unique_ptr<QTimer> box;
    std::unique_ptr<QTimer> secondAnswers;
    // The zero timer fires in the event loop that the dialog runs inside click(). The watcher for
    // the message is set up there, and not beside the first one, because its cast expects a
    // message box and not the entry dialog.
    QTimer::singleShot(0, [&] {
        box = whenModalShows([&](QWidget *modal) {
            shown = qobject_cast<QMessageBox *>(modal)->text();
            modal->close();
            // Set up after the message is closed, so the next modal window it meets is the dialog
            // and not the message.
            secondAnswers = answerDialog(second);
        });
    });
    button->click();
    return shown;
}

// Presses the button and says yes to the question it asks.
void confirmed(QPushButton *button)
{
    // The box must offer a Yes button; the callers select the row to be deleted beforehand.
    const auto yes = whenModalShows([](QWidget *modal) {
        qobject_cast<QMessageBox *>(modal)->button(QMessageBox::Yes)->click();
    });
    button->click();
}

} // namespace

void TestUsersWindow::searchFindsByAnyColumn()
{
    WindowRig rig;
    QCOMPARE(rig.codes(), (QStringList{"0007", "0042"}));
    auto *search = rig.usersPage()->findChild<QLineEdit *>();
    // Lower case finds "Compras" in the department column, and below "jos" finds "José" by the
    // start of the name. The second search replaces the first: 0007 comes back although "compras"
    // had filtered it out.
    search->setText(QStringLiteral("compras"));
    QCOMPARE(rig.codes(), QStringList{"0042"});
    search->setText(QStringLiteral("jos"));
    QCOMPARE(rig.codes(), QStringList{"0007"});
}

void TestUsersWindow::addThroughTheDialog()
{
    WindowRig rig;
    const auto answer = fillEntry({"0100", "Ana", "TI"});
    rig.button("add")->click();
    QCOMPARE(rig.codes(), (QStringList{"0007", "0042", "0100"}));
    // The new code sorts last of three, so the row made current is index 2.
    QCOMPARE(rig.table()->currentRow(), 2);
    QCOMPARE(Directory(*rig.fixture.store, Directory::Kind::Users).find("0100")->nome, "Ana");
}

void TestUsersWindow::duplicateIsRefusedWithItsReason()
{
    WindowRig rig;
    QString shown;
    // Only the code repeats; the name differs, so the refusal must rest on the code alone.
    const auto entry = fillEntry({"0042", "Outra", ""});
    std::unique_ptr<QTimer> box;
    // Set up from the event loop for the same reason as in refusedThenMended, so the entry dialog
    // is not taken for the message.
    QTimer::singleShot(0, [&] {
        box = whenModalShows([&](QWidget *modal) {
            shown = qobject_cast<QMessageBox *>(modal)->text();
            modal->close();
        });
    });
    rig.button("add")->click();
    QTRY_VERIFY(shown.contains("já existe \"0042\""));
    QCOMPARE(rig.codes(), (QStringList{"0007", "0042"}));
}

void TestUsersWindow::deleteAsksFirst()
{
    WindowRig rig;
    // Row 0 is 0007 in sorted order, which leaves 0042.
    rig.table()->selectRow(0);
    confirmed(rig.button("remove"));
    QCOMPARE(rig.codes(), QStringList{"0042"});
}

void TestUsersWindow::showsWhatAnotherDeskChanged()
{
    WindowRig rig;
    // A second CallStore on the same configuration, under its own name, plays the other desk.
    CallStore otherDesk(rig.fixture.config, uniqueName("desk"));
    Directory(otherDesk, Directory::Kind::Extensions).add({"2001", "Recepção", ""});
    auto *tabs = rig.window.findChild<QTabWidget *>();
    auto *extensions = tabs->widget(1)->findChild<QTableWidget *>();
    // Nothing here tells the window to reload; it has two seconds to notice the new row by itself
    // while the macro runs the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(extensions->rowCount(), 1, 2000);
    QCOMPARE(extensions->item(0, 1)->text(), "Recepção");
}

void TestUsersWindow::portalPeopleComeAndGoAudited()
{
    WindowRig rig;
    auto *tabs = rig.window.findChild<QTabWidget *>();
    QWidget *portal = tabs->widget(3);
    tabs->setCurrentWidget(portal);
    auto *table = portal->findChild<QTableWidget *>(QStringLiteral("portalUsers"));
    // A confirmation that differs is refused and the dialog comes back to be mended.
    const Answers answers = {{"login", QStringLiteral("carla")},
                             {"setores", QStringLiteral("Vendas, Pós-venda")},
                             {"senha", QStringLiteral("senha da carla")}};
    // Both answers share the login, departments and password and differ in the confirmation alone,
    // so that is what the message must be about.
    const QString shown =
        refusedThenMended(portal->findChild<QPushButton *>(QStringLiteral("addPortalUser")),
                          answers + Answers{{"confirmacao", QStringLiteral("outra senha")}},
                          answers + Answers{{"confirmacao", QStringLiteral("senha da carla")}});
    QVERIFY2(shown.contains(QStringLiteral("confirmação")), qPrintable(shown));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("setores Vendas, Pós-venda"));
    QVERIFY(
        PortalUsers(*rig.fixture.store).authenticate(QStringLiteral("carla"), "senha da carla"));

    table->selectRow(0);
    confirmed(portal->findChild<QPushButton *>(QStringLiteral("removePortalUser")));
    QCOMPARE(table->rowCount(), 0);
    // The newest entry comes first: the deletion at 0, the addition at 1. The limit of 10 leaves
    // room for more, so a size of 2 also shows that the refused attempt left no entry.
    const QList<AuditTrail::Row> audit = AuditTrail(*rig.fixture.store).latest(10);
    QCOMPARE(audit.size(), 2);
    QCOMPARE(audit[0].entry.acao, QStringLiteral("usuario do portal excluido"));
    QCOMPARE(audit[1].entry.acao, QStringLiteral("usuario do portal incluido"));
    QVERIFY(audit[1].entry.login.startsWith(QStringLiteral("janela")));
}

// A department added with its manager and budget, a budget that is not money refused and the
// dialog back to mend it, changed, removed.
void TestUsersWindow::departmentsWithManagerAndBudget()
{
    WindowRig rig;
    auto *tabs = rig.window.findChild<QTabWidget *>();
    QWidget *page = tabs->widget(2);
    tabs->setCurrentWidget(page);
    auto *table = page->findChild<QTableWidget *>(QStringLiteral("departments"));
    const Answers answers = {{"email", QStringLiteral("ana@example.com")}};
    // The second answer gives no department, so "Vendas" has to survive the refusal in the dialog.
    const QString shown = refusedThenMended(
        page->findChild<QPushButton *>(QStringLiteral("addDepartment")),
        answers + Answers{{"setor", QStringLiteral("Vendas")}, {"orcamento", "mil reais"}},
        answers + Answers{{"orcamento", QStringLiteral("1500,00")}});
    QVERIFY2(shown.contains(QStringLiteral("\"mil reais\" não é um valor em reais")),
             qPrintable(shown));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("R$ 1.500,00"));
    const auto saved = Departments(*rig.fixture.store).find(QStringLiteral("Vendas"));
    QVERIFY(saved);
    QCOMPARE(saved->emailGestor, QStringLiteral("ana@example.com"));
    // 1500,00 reais are 150000 centavos.
    QCOMPARE(saved->orcamentoMensal, Money::fromCentavos(150000));

    table->selectRow(0);
    // An emptied budget is stored as no budget at all, which is not the same as a budget of zero.
    const auto change = answerDialog({{"orcamento", QString()}});
    page->findChild<QPushButton *>(QStringLiteral("changeDepartment"))->click();
    QCOMPARE(Departments(*rig.fixture.store).find(QStringLiteral("Vendas"))->orcamentoMensal,
             std::nullopt);

    // No row is selected again here, so the selection made before the change has to outlast it.
    confirmed(page->findChild<QPushButton *>(QStringLiteral("removeDepartment")));
    QCOMPARE(table->rowCount(), 0);
}

QTEST_MAIN(TestUsersWindow)
#include "tst_userswindow.moc"
