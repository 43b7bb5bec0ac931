#pragma once

#include "call/direction.h"

#include <optional>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <variant>

// One row of the calls table, Tbl_Simples.
struct CallRow
{
    qint64 cod = 0; // assigned by the store
    QString ramal;
    QString tronco;
    QDate dataFinal;
    QTime horaFinal;
    QString duracao;
    QString numeroDisc;
    QString codUsuario;
    QString tipoChamada;
    QString direcao;              // a Direction, or empty when the exchange does not say
    std::optional<bool> atendida; // unknown when the exchange does not say
    std::optional<int> toque;     // ring time in seconds
    // Dialled in secret: the exchange hid digits behind dots. Unknown when its layout does not
    // say how it shows them.
    std::optional<bool> secreta;
    // The exchange's key of the call this leg belongs to; null when it ties no legs together.
    QString chaveChamada;
    std::optional<int> perna; // the leg's place in its call, 1 the first; set by the store

    friend bool operator==(const CallRow &, const CallRow &) = default;
};

// A received line that did not become a call, kept with the reason.
struct RejectedLine
{
    QDateTime received;
    QString line;
    QString reason;
};

// What one received line became: a call, or a line kept with the reason it is not one.
using CaptureOutcome = std::variant<CallRow, RejectedLine>;
