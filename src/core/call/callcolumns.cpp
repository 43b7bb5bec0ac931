#include "call/callcolumns.h"

#include <algorithm>
#include <QStringList>

namespace {

constexpr std::array<CallColumnSpec, kCallColumnCount> kColumns = {{
    {u"Cod", u"Cod", u"Cod", 0, u"INTEGER"},
    // Wide enough for the direct-dial numbers some exchanges print as the extension reached.
    {u"Ramal", u"Ramal", u"Ramal", 20, u"VARCHAR(20)"},
    {u"Tronco", u"Tronco", u"Tronco", 5, u"VARCHAR(5)"},
    {u"Data_Final", u"Data_Final", u"Data", 0, u"DATE"},
    {u"Hora_Final", u"Hora_Final", u"Hora", 0, u"TIME"},
    {u"Duraçao", u"Duracao", u"Duração", 8, u"VARCHAR(8)"},
    {u"Numero_Disc", u"Numero_Disc", u"Número discado", 20, u"VARCHAR(20)"},
    // As wide as the codes of the users table, so that every user code can match a call.
    {u"Cod_Usuario", u"Cod_Usuario", u"Código", 20, u"VARCHAR(20)"},
    {u"Tipo_Chamada", u"Tipo_Chamada", u"Tipo", 1, u"VARCHAR(1)"},
    {u"Estacao", u"Estacao", u"Estação", 64, u"VARCHAR(64)"},
    {u"Classe", u"Classe", u"Classe", 10, u"VARCHAR(10)"},
    {u"Custo", u"Custo", u"Custo", 0, u"BIGINT"},
    {u"Segundos", u"Segundos", u"Segundos", 0, u"INTEGER"},
    {u"Direcao", u"Direcao", u"Direção", 1, u"VARCHAR(1)"},
    {u"Atendida", u"Atendida", u"Atendida", 0, u"INTEGER"},
    {u"Toque", u"Toque", u"Toque", 0, u"INTEGER"},
    // 1 when the number was dialled in secret: the exchange printed dots for some of it.
    {u"Secreta", u"Secreta", u"Discagem secreta", 0, u"INTEGER"},
    // The other party's number in one form (contactNumber()), so that a call back is found.
    {u"Numero_Contato", u"Numero_Contato", u"Número de contato", 20, u"VARCHAR(20)"},
    // What ties the legs of one call (a ring group, a transfer) where the exchange says so: its
    // call id. Empty: the leg is a call of its own.
    {u"Chave_Chamada", u"Chave_Chamada", u"Chamada", 64, u"VARCHAR(64)"},
    // The leg's place in its call, 1 the first; set by the store as the legs come.
    {u"Perna", u"Perna", u"Perna", 0, u"INTEGER"},
}};

} // namespace

const CallColumnSpec &callColumn(CallColumn column)
{
    return kColumns[size_t(column)];
}

QString sqlName(CallColumn column)
{
    // A name outside ASCII is quoted, as the table was created.
    const QString name = callColumn(column).name.toString();
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 128; });
    return ascii ? name : u'"' + name + u'"';
}

QString insertedCallColumns()
{
    QStringList names;
    for (int column = int(CallColumn::Ramal); column <= int(CallColumn::NumeroContato); ++column)
        names << sqlName(CallColumn(column));
    return names.join(QStringLiteral(", "));
}

QString columnText(const QString &text, int size)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return text.left(std::min<qsizetype>(nul < 0 ? text.size() : nul, size));
}

QString columnText(const QString &text, CallColumn column)
{
    return columnText(text, callColumn(column).width);
}
