#pragma once

#include "call/callrow.h"

// A call as the exchange would report it, told apart by its extension and time.
inline CallRow sampleCall(const QString &ramal, QTime time = QTime(10, 0))
{
    return CallRow{.cod = 0,
                   .ramal = ramal,
                   .tronco = QStringLiteral("0001"),
                   .dataFinal = QDate(2026, 12, 15),
                   .horaFinal = time,
                   .duracao = QStringLiteral("0:01:00"),
                   .numeroDisc = QStringLiteral("0800123"),
                   .codUsuario = QStringLiteral("0042"),
                   .tipoChamada = QStringLiteral("S"),
                   .direcao = {},
                   .atendida = {},
                   .toque = {},
                   .secreta = {},
                   .chaveChamada = {},
                   .perna = {}};
}
