#include "input/serial/portsettings.h"

QStringList PortSettings::problems() const
{
    if (port.trimmed().isEmpty())
        return {QStringLiteral("Informe a porta serial ([ComPort] port).")};
    return {};
}
