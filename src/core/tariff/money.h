#pragma once

#include <optional>
#include <QString>

// An amount of reais kept exactly, in hundredths of a centavo: prices per minute need four
// decimals, costs are rounded to the centavo.
class Money
{
public:
    static constexpr qint64 kUnitsPerReal = 10'000;

    constexpr Money() = default;
    static constexpr Money fromUnits(qint64 units) { return Money(units); }
    static constexpr Money fromCentavos(qint64 centavos) { return Money(centavos * 100); }
    // "0,12", "0.1234", "1": at most four decimals, a comma or a point; nothing for anything else.
    static std::optional<Money> fromText(const QString &text);
    // What toMoneyText() writes, "R$ 1.234,56", read back; nothing for anything else.
    static std::optional<Money> fromMoneyText(const QString &text);

    qint64 units() const { return m_units; }
    // Rounded to the centavo, half up.
    Money roundedToCentavo() const;
    // With two decimals and a comma ("1,05"), as the interface and the reports show it.
    QString toText() const;
    // As money is shown to people, on every front: "R$ 1.234,56", the thousands grouped; a price
    // that needs them keeps its third and fourth decimals ("R$ 0,1234").
    QString toMoneyText() const;
    // With two decimals and a point ("1.05"), for the command line and files read by programs.
    QString toPlainText() const;

    friend constexpr bool operator==(Money, Money) = default;
    friend constexpr Money operator+(Money a, Money b) { return Money(a.m_units + b.m_units); }

private:
    constexpr explicit Money(qint64 units) : m_units(units) {}
    qint64 m_units = 0;
};
