#include "tariff/money.h"

#include <QRegularExpression>

std::optional<Money> Money::fromText(const QString &text)
{
    static const QRegularExpression amount(QRegularExpression::anchoredPattern(
        QStringLiteral("\\s*(\\d{1,12})(?:[.,](\\d{1,4}))?\\s*")));
    const QRegularExpressionMatch match = amount.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 whole = match.captured(1).toLongLong();
    const QString decimals = match.captured(2).leftJustified(4, u'0');
    return Money(whole * kUnitsPerReal + decimals.toLongLong());
}

std::optional<Money> Money::fromMoneyText(const QString &text)
{
    static const QRegularExpression shown(QRegularExpression::anchoredPattern(
        QStringLiteral("R\\$ (-?)(\\d{1,3}(?:\\.\\d{3})*),(\\d{2}|\\d{4})")));
    const QRegularExpressionMatch match = shown.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto amount = fromText(match.captured(2).remove(u'.') + u',' + match.captured(3));
    if (!amount)
        return std::nullopt;
    return match.captured(1).isEmpty() ? amount : Money(-amount->m_units);
}

Money Money::roundedToCentavo() const
{
    return Money((m_units + 50) / 100 * 100);
}

QString Money::toText() const
{
    return toPlainText().replace(u'.', u',');
}

QString Money::toPlainText() const
{
    const qint64 centavos = roundedToCentavo().m_units / 100;
    return QStringLiteral("%1.%2").arg(centavos / 100).arg(centavos % 100, 2, 10, QChar(u'0'));
}

QString Money::toMoneyText() const
{
    const bool centavos = m_units % 100 == 0;
    QString whole = QString::number(std::abs(m_units) / kUnitsPerReal);
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, u'.');
    const qint64 decimals = std::abs(m_units) % kUnitsPerReal;
    return QStringLiteral("R$ %1%2,%3")
        .arg(m_units < 0 ? QStringLiteral("-") : QString(), whole)
        .arg(centavos ? decimals / 100 : decimals, centavos ? 2 : 4, 10, QChar(u'0'));
}
