#pragma once

#include <QWidget>

class CallStore;
class QTableWidget;

// The departments: each one's manager, who gets its warnings and monthly report by mail, and its
// monthly budget. Kept here as with bilhetador --import-departments.
class DepartmentsPage : public QWidget
{
    Q_OBJECT
public:
    explicit DepartmentsPage(CallStore &store, QWidget *parent = nullptr);

    void reload();

private:
    // Asks for the department's manager and budget: a new one without `setor`.
    void edit(const QString &setor);
    void removeDepartment();
    void importFile();
    QString currentSetor() const;

    CallStore &m_store;
    QTableWidget *m_table;
};
