#pragma once

#include "call/callrow.h"
#include "regional/regionalsettings.h"

#include <optional>
#include <QStringView>

inline constexpr qsizetype kCallRecordLength = 65;

// A call record line cut into its eight fields, in the order the exchange writes them. The date
// and the time are only read, so they stay views into the line instead of copies.
struct Tbilhete
{
    QString ramal;
    QString tronco;
    QStringView data;
    QStringView hora;
    QString duracao;
    QString numeroDisc;
    QString codUsuario;
    QString tipoChamada;
};

// Cuts a line of kCallRecordLength characters; the date and the time point into `line`.
Tbilhete cutCallRecord(QStringView line);

struct DecodedLine
{
    std::optional<CallRow> call;
    QString notice;       // what the operator is told when there is no call
    QString reason;       // why there is no call, kept with the line
    bool skipped = false; // not a record at all (a page header, say): neither stored nor kept
};

DecodedLine decodeCallRecord(QStringView line, const RegionalSettings &regional, QDate today);
