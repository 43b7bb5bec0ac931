/*
 * Lists the departments in a table and lets the operator add, change, delete and import them. The
 * name is the key throughout: the first column holds it, currentSetor reads it back, and find and
 * remove take it. Operations make a short-lived Departments over the shared store, and those that
 * write reload the table afterwards, so the rows come from the store and not from what was typed.
 * The constructor does not fill the table; reload has to be called for that.
 */
#include "departmentspage.h"

#include "common/failure.h"
#include "files/departmentsfile.h"
#include "recordlist.h"
#include "showerror.h"

#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Collects one department's fields without touching the store, so edit can run the same dialog
// again after a failed save.
class DepartmentDialog : public QDialog
{
public:
    DepartmentDialog(const Department &department, bool isNew, QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(isNew ? QStringLiteral("Incluir setor") : QStringLiteral("Alterar setor"));
        setMinimumWidth(420);
        m_setor->setText(department.setor);
        // The name is the key the record is found by, so it can be typed only while the department
        // is new.
        m_setor->setReadOnly(!isNew);
        m_setor->setMaxLength(Departments::kNameLength);
        m_email->setText(department.emailGestor);
        m_email->setPlaceholderText(QStringLiteral("gestor@empresa.com.br"));
        // No budget leaves the field empty, which is not the same as a budget of zero.
        if (department.orcamentoMensal)
            m_budget->setText(department.orcamentoMensal->toText());
        m_budget->setPlaceholderText(QStringLiteral("em reais, como 1500,00; vazio: nenhum"));
        for (const auto &[edit, name] : {std::pair{m_setor, "setor"}, std::pair{m_email, "email"},
                                         std::pair{m_budget, "orcamento"}})
            edit->setObjectName(QLatin1String(name));
        auto *form = new QFormLayout;
        form->addRow(QStringLiteral("&Setor"), m_setor);
        form->addRow(QStringLiteral("&E-mail do gestor"), m_email);
        form->addRow(QStringLiteral("&Orçamento mensal"), m_budget);
        layOutRecordDialog(this, form);
    }

    // Throws Failure when the budget is not an amount.
    Department department() const
    {
        // The budget text is parsed only here, so the dialog itself accepts any text and the
        // caller has to handle the Failure.
        return {m_setor->text().trimmed(), m_email->text().trimmed(),
                Departments::budgetFromText(m_budget->text())};
    }

private:
    QLineEdit *m_setor = new QLineEdit;
    QLineEdit *m_email = new QLineEdit;
    QLineEdit *m_budget = new QLineEdit;
};

} // namespace

DepartmentsPage::DepartmentsPage(CallStore &store, QWidget *parent)
    : QWidget(parent), m_store(store),
      m_table(makeRecordTable(QStringLiteral("departments"),
                              {QStringLiteral("Setor"), QStringLiteral("E-mail do gestor"),
                               QStringLiteral("Orçamento mensal")}))
{
    auto *add = new QPushButton(QStringLiteral("&Incluir…"));
    add->setObjectName(QStringLiteral("addDepartment"));
    auto *change = new QPushButton(QStringLiteral("&Alterar…"));
    change->setObjectName(QStringLiteral("changeDepartment"));
    auto *remove = new QPushButton(QStringLiteral("E&xcluir"));
    remove->setObjectName(QStringLiteral("removeDepartment"));
    auto *import = new QPushButton(QStringLiteral("I&mportar planilha…"));
    import->setObjectName(QStringLiteral("importDepartments"));
    layOutRecordPage(this, m_table, {add, change, remove, import});
    connect(add, &QPushButton::clicked, this, [this] { edit({}); });
    // An empty name means a new department to edit, so without a current row this button must do
    // nothing rather than open a blank form.
    connect(change, &QPushButton::clicked, this, [this] {
        if (!currentSetor().isEmpty())
            edit(currentSetor());
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { edit(currentSetor()); });
    connect(remove, &QPushButton::clicked, this, &DepartmentsPage::removeDepartment);
    connect(import, &QPushButton::clicked, this, &DepartmentsPage::importFile);
}

QString DepartmentsPage::currentSetor() const
{
    const int row = m_table->currentRow();
    // The current row is -1 when nothing is current, which becomes an empty name.
    return row < 0 ? QString() : m_table->item(row, 0)->text();
}

void DepartmentsPage::reload()
{
    guarded(this, [&] {
        // The list is read before the row count changes, so a failed read leaves the old rows
        // standing.
        const QList<Department> departments = Departments(m_store).list();
        m_table->setRowCount(int(departments.size()));
        for (int row = 0; row < departments.size(); ++row) {
            const Department &department = departments[row];
            const QStringList cells{
                department.setor, department.emailGestor,
                department.orcamentoMensal ? department.orcamentoMensal->toMoneyText() : QString()};
            // The table takes ownership of each item and deletes the one it replaces.
            for (int column = 0; column < cells.size(); ++column)
                m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
        m_table->resizeColumnsToContents();
    });
}

void DepartmentsPage::edit(const QString &setor)
{
    Department department{setor, {}, {}};
    if (!setor.isEmpty()) {
        bool found = false;
        guarded(this, [&] {
            if (const auto known = Departments(m_store).find(setor)) {
                department = *known;
                found = true;
            }
        });
        // The flag stays false both when the read fails and when the department has gone from the
        // store since the list was drawn; in neither case is there a record to edit.
        if (!found)
            return;
    }
    DepartmentDialog dialog(department, setor.isEmpty(), this);
    // Each pass shows the same dialog; cancelling ends the loop, and a successful save returns
    // from inside it.
    while (dialog.exec() == QDialog::Accepted) {
        try {
            // Read inside the try, because a budget that is not an amount throws here.
            const Department edited = dialog.department();
            // Checked only for a new department, because when one is being changed find would
            // return that very record. Adding Vendas while Vendas exists throws, and the form
            // opens again.
            if (setor.isEmpty() && Departments(m_store).find(edited.setor))
                throw Failure(QStringLiteral("o setor %1 já existe").arg(edited.setor));
            Departments(m_store).save(edited);
            reload();
            return;
        } catch (const Failure &error) {
            // The answers stay in the dialog, to be mended.
            showError(this, QStringLiteral("Não foi possível gravar: %1").arg(error.message()));
        }
    }
}

void DepartmentsPage::removeDepartment()
{
    const QString setor = currentSetor();
    if (setor.isEmpty() ||
        QMessageBox::question(this, QStringLiteral("Excluir setor"),
                              QStringLiteral("Excluir o setor %1? Os seus ramais e usuários ficam; "
                                             "ele deixa de ter gestor e orçamento.")
                                  .arg(setor)) != QMessageBox::Yes)
        return;
    guarded(this, [&] {
        Departments(m_store).remove(setor);
        reload();
    });
}

void DepartmentsPage::importFile()
{
    const QString path = askForSpreadsheet(this, QStringLiteral("Importar setores"));
    if (path.isEmpty())
        return;
    guarded(this, [&] {
        Departments departments(m_store);
        const Departments::Counts counts = importDepartmentsFile(departments, path);
        reload();
        QMessageBox::information(this, QStringLiteral("Importar setores"), counts.text());
    });
}
