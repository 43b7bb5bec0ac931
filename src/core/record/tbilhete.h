#pragma once

#include "call/callrow.h"
#include "regional/regionalsettings.h"

#include <optional>
#include <QStringView>

inline constexpr qsizetype kCallRecordLength = 65;

// A call record line cut into its eight fields, in the order the exchange writes them.
struct Tbilhete
{
    QString ramal;
    QString tronco;
    QString data;
    QString hora;
    QString duracao;
    QString numeroDisc;
    QString codUsuario;
    QString tipoChamada;
};

// Cuts a line of kCallRecordLength characters.
Tbilhete cutCallRecord(QStringView line);

struct DecodedLine
{
    std::optional<CallRow> call;
    QString notice;       // what the operator is told when there is no call
    QString reason;       // why there is no call, kept with the line
    bool skipped = false; // not a record at all (a page header, say): neither stored nor kept
};

DecodedLine decodeCallRecord(QStringView line, const RegionalSettings &regional, QDate today);
