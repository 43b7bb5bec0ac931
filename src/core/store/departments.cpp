#include "store/departments.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "common/mailaddress.h"
#include "store/callstore.h"
#include "store/storesql.h"

namespace {

const QString kFailure = QStringLiteral("Não foi possível gravar os setores");

QVariant budgetValue(const std::optional<Money> &budget)
{
    return budget ? QVariant(budget->units()) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

QStringList Departments::columns()
{
    return {QStringLiteral("Setor"), QStringLiteral("Email_Gestor"),
            QStringLiteral("Orcamento_Mensal")};
}

QList<Department> Departments::list()
{
    return select(QStringLiteral("1 = 1"), {});
}

std::optional<Department> Departments::find(const QString &setor)
{
    const QList<Department> found = select(QStringLiteral("Setor = ?"), {setor});
    return found.isEmpty() ? std::nullopt : std::optional(found.front());
}

QList<Department> Departments::select(const QString &condition, const QVariantList &values)
{
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT Setor, Email_Gestor, Orcamento_Mensal FROM "
                                            "Setores WHERE %1 ORDER BY Setor")
                                 .arg(condition),
                             values, QStringLiteral("Não foi possível ler os setores"));
    QList<Department> departments;
    while (query.next()) {
        Department department{query.value(0).toString(), query.value(1).toString(), {}};
        if (!query.value(2).isNull())
            department.orcamentoMensal = Money::fromUnits(query.value(2).toLongLong());
        departments << department;
    }
    return departments;
}

std::optional<Money> Departments::budgetFromText(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::optional<Money> budget = Money::fromText(text.trimmed());
    if (!budget)
        throw Failure(QStringLiteral("%1 não é um valor em reais").arg(quotedText(text.trimmed())));
    return budget;
}

QString Departments::problemWith(const Department &department)
{
    if (department.setor.trimmed().isEmpty())
        return QStringLiteral("o setor não tem nome");
    if (department.setor.size() > kNameLength)
        return QStringLiteral("o nome do setor passa de %1 caracteres").arg(kNameLength);
    if (!department.emailGestor.isEmpty() && !isMailAddress(department.emailGestor))
        return QStringLiteral("%1 não é um endereço de e-mail")
            .arg(quotedText(department.emailGestor));
    if (department.orcamentoMensal && department.orcamentoMensal->units() < 0)
        return QStringLiteral("o orçamento é negativo");
    return {};
}

void Departments::save(const Department &department)
{
    if (const QString problem = problemWith(department); !problem.isEmpty())
        throw Failure(QStringLiteral("%1: %2").arg(kFailure, problem));
    m_store.inTransaction(kFailure, [&] { write(department); });
}

void Departments::write(const Department &department)
{
    const QSqlQuery update = runSql(
        m_store,
        QStringLiteral("UPDATE Setores SET Email_Gestor = ?, Orcamento_Mensal = ? WHERE Setor = ?"),
        {department.emailGestor, budgetValue(department.orcamentoMensal), department.setor},
        kFailure);
    if (update.numRowsAffected() == 0) {
        runSql(m_store,
               QStringLiteral("INSERT INTO Setores (Setor, Email_Gestor, Orcamento_Mensal) "
                              "VALUES (?, ?, ?)"),
               {department.setor, department.emailGestor, budgetValue(department.orcamentoMensal)},
               kFailure);
    }
}

void Departments::remove(const QString &setor)
{
    runSql(m_store, QStringLiteral("DELETE FROM Setores WHERE Setor = ?"), {setor}, kFailure);
}

Departments::Counts Departments::importAll(const std::function<std::optional<Department>()> &next)
{
    Counts counts;
    m_store.inTransaction(kFailure, [&] {
        while (const std::optional<Department> department = next()) {
            const bool known = find(department->setor).has_value();
            write(*department);
            ++(known ? counts.updated : counts.added);
        }
    });
    return counts;
}
