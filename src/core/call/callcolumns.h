#pragma once

#include <array>
#include <QString>
#include <QStringView>

// The columns of the calls table Tbl_Simples, in the table's order. Ramal to Tipo_Chamada are
// the fields a record fills, in that order.
enum class CallColumn {
    Cod,
    Ramal,
    Tronco,
    DataFinal,
    HoraFinal,
    Duracao,
    NumeroDisc,
    CodUsuario,
    TipoChamada,
    Estacao,
    Classe,
    Custo,
    Segundos,
    Direcao,
    Atendida,
    Toque,
    Secreta,
    NumeroContato,
    ChaveChamada,
    Perna,
};
inline constexpr int kCallColumnCount = 20;

// One column: everything the schema, the store's statements, the record layouts, the models and
// the exports say of it.
struct CallColumnSpec
{
    QStringView name;  // in the calls table
    QStringView key;   // in layout files and spreadsheet headers
    QStringView title; // over a list's column
    int width;         // the characters a text column holds; 0 when it is no text
    QStringView sqlType;
};

const CallColumnSpec &callColumn(CallColumn column);
// The column's name as a statement writes it.
QString sqlName(CallColumn column);

// The columns a captured or imported call is inserted with, Ramal to Numero_Contato,
// comma-separated. Capture adds the call's key and the leg's place in it.
QString insertedCallColumns();
// The first `size` characters of a text, up to a NUL: what a column of that width keeps.
QString columnText(const QString &text, int size);
QString columnText(const QString &text, CallColumn column);
