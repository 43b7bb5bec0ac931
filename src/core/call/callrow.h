#pragma once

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
