#pragma once

#include <QString>
#include <QStringView>

// Which way a call went, as the calls table's Direcao keeps it.
namespace Direction {
inline constexpr QStringView kOutgoing = u"S";
inline constexpr QStringView kIncoming = u"E";
inline constexpr QStringView kInternal = u"I";
inline constexpr QStringView kCodes[] = {kOutgoing, kIncoming, kInternal};
} // namespace Direction

// "Saída", "Entrada" or "Interna"; empty for an unknown direction.
QString directionName(QStringView code);
