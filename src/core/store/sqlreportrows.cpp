#include "store/sqlreportrows.h"

#include "store/privacy.h"
#include "tariff/money.h"

#include <QSqlRecord>

SqlReportRows::SqlReportRows(QSqlQuery query, const SqlDialect &dialect,
                             const RegionalSettings &regional, int maskDigits)
    : m_query(std::move(query)), m_dialect(dialect), m_regional(regional), m_maskDigits(maskDigits)
{
}

QString SqlReportRows::value(const QString &column) const
{
    auto found = m_columns.constFind(column);
    if (found == m_columns.cend())
        found = m_columns.insert(column, m_query.record().indexOf(column));
    const QVariant stored = m_query.value(*found);
    if (column == QLatin1String("Data_Final"))
        return m_dialect.readDate(stored).toString(m_regional.shortDateFormat);
    if (column == QLatin1String("Hora_Final"))
        return m_dialect.readTime(stored).toString(m_regional.longTimeFormat);
    if (column == QLatin1String("Numero_Disc"))
        return maskedNumber(stored.toString(), m_maskDigits);
    if (column == QLatin1String("Custo"))
        return stored.isNull() ? QString() : Money::fromUnits(stored.toLongLong()).toMoneyText();
    return stored.toString();
}
