#pragma once

#include "store/importcounts.h"
#include "tariff/money.h"

#include <functional>
#include <optional>
#include <QList>
#include <QString>

class CallStore;

// A department with its manager's mail address and its monthly budget (none: no warning).
struct Department
{
    QString setor;
    QString emailGestor;
    std::optional<Money> orcamentoMensal;
};

// The departments table (Setores). A department is named as the directory names it: the calls of
// the users and extensions of that department are its calls.
class Departments
{
public:
    static constexpr int kNameLength = 20; // as the directory's Setor
    using Counts = ImportCounts;

    explicit Departments(CallStore &store) : m_store(store) {}

    QList<Department> list();
    std::optional<Department> find(const QString &setor);
    // A budget as typed: none when empty. Throws Failure naming the text when it is no amount.
    static std::optional<Money> budgetFromText(const QString &text);
    // What is wrong with the department, in words; empty when nothing is.
    static QString problemWith(const Department &department);
    // Adds or changes the department of that name. Throws Failure.
    void save(const Department &department);
    void remove(const QString &setor);
    // All in one transaction: a failure of `next` (or of the store) changes nothing. Each
    // department must have no problemWith().
    Counts importAll(const std::function<std::optional<Department>()> &next);

    static QStringList columns();

private:
    void write(const Department &department);
    QList<Department> select(const QString &condition, const QVariantList &values);

    CallStore &m_store;
};
