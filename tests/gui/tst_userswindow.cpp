#include "modalanswer.h"
#include "store/directory.h"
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
};

namespace {

struct WindowRig
{
    TemporaryStore fixture;
    UsersWindow window{*fixture.store, fixture.config};

    WindowRig()
    {
        fixture.store->open();
        Directory(*fixture.store, Directory::Kind::Users)
            .importAll({{"0042", "Maria", "Compras"}, {"0007", "José", "Vendas"}});
        window.show();
    }
    QWidget *usersPage() const { return window.findChild<QTabWidget *>()->widget(0); }
    QTableWidget *table() const { return usersPage()->findChild<QTableWidget *>(); }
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
    return whenModalShows([texts](QWidget *dialog) {
        const char *names[] = {"code", "nome", "setor"};
        for (int i = 0; i < 3; ++i)
            dialog->findChild<QLineEdit *>(QLatin1String(names[i]))->setText(texts[i]);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

void TestUsersWindow::searchFindsByAnyColumn()
{
    WindowRig rig;
    QCOMPARE(rig.codes(), (QStringList{"0007", "0042"}));
    auto *search = rig.usersPage()->findChild<QLineEdit *>();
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
    QCOMPARE(rig.table()->currentRow(), 2);
    QCOMPARE(Directory(*rig.fixture.store, Directory::Kind::Users).find("0100")->nome, "Ana");
}

void TestUsersWindow::duplicateIsRefusedWithItsReason()
{
    WindowRig rig;
    QString shown;
    const auto entry = fillEntry({"0042", "Outra", ""});
    std::unique_ptr<QTimer> box;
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
    rig.table()->selectRow(0);
    const auto answer = whenModalShows([](QWidget *modal) {
        qobject_cast<QMessageBox *>(modal)->button(QMessageBox::Yes)->click();
    });
    rig.button("remove")->click();
    QCOMPARE(rig.codes(), QStringList{"0042"});
}

void TestUsersWindow::showsWhatAnotherDeskChanged()
{
    WindowRig rig;
    CallStore otherDesk(rig.fixture.config, uniqueName("desk"));
    Directory(otherDesk, Directory::Kind::Extensions).add({"2001", "Recepção", ""});
    auto *tabs = rig.window.findChild<QTabWidget *>();
    auto *extensions = tabs->widget(1)->findChild<QTableWidget *>();
    QTRY_COMPARE_WITH_TIMEOUT(extensions->rowCount(), 1, 2000);
    QCOMPARE(extensions->item(0, 1)->text(), "Recepção");
}

QTEST_MAIN(TestUsersWindow)
#include "tst_userswindow.moc"
