#include "call/direction.h"

QString directionName(QStringView code)
{
    if (code == Direction::kOutgoing)
        return QStringLiteral("Saída");
    if (code == Direction::kIncoming)
        return QStringLiteral("Entrada");
    if (code == Direction::kInternal)
        return QStringLiteral("Interna");
    return {};
}
