#include "store/callquery.h"

#include "call/callcolumns.h"
#include "call/direction.h"
#include "tariff/money.h"

#include <QDataStream>
#include <QIODevice>

// The query shows the calls table's columns up to Custo, in the table's order, then the names.
static_assert(int(CallQuery::Custo) == int(CallColumn::Custo) &&
              int(CallQuery::Duracao) == int(CallColumn::Duracao));

CallQuery::CallQuery(CallStore &store, const CallFilter &filter) : m_store(store), m_filter(filter)
{
}

QString CallQuery::cellText(const QueriedCall &queried, Column column, const QString &dateFormat,
                            const QString &timeFormat)
{
    const CallRow &call = queried.call;
    switch (column) {
    case Cod:
        return QString::number(call.cod);
    case Ramal:
        return call.ramal;
    case Tronco:
        return call.tronco;
    case DataFinal:
        return call.dataFinal.toString(dateFormat);
    case HoraFinal:
        return call.horaFinal.toString(timeFormat);
    case Duracao:
        return call.duracao;
    case NumeroDisc:
        return call.numeroDisc;
    case CodUsuario:
        return call.codUsuario;
    case TipoChamada:
        return call.tipoChamada;
    case Estacao:
        return queried.estacao;
    case Classe:
        return queried.classe;
    case Custo:
        return queried.custo ? Money::fromUnits(*queried.custo).toMoneyText() : QString();
    case Nome:
        return queried.nome;
    case Setor:
        return queried.setor;
    case Pernas:
        return QString::number(queried.pernas);
    case AtendidaPor:
        return queried.atendidaPor;
    case TransferidaPor:
        return queried.transferidaPor;
    case ColumnCount:
        break;
    }
    return {};
}

QString CallQuery::columnName(Column column)
{
    switch (column) {
    case Nome:
        return QStringLiteral("Nome");
    case Setor:
        return QStringLiteral("Setor");
    case Pernas:
        return callColumn(CallColumn::Perna).key.toString() + u's';
    case AtendidaPor:
        return QStringLiteral("Atendida_Por");
    case TransferidaPor:
        return QStringLiteral("Transferida_Por");
    default:
        break;
    }
    return callColumn(CallColumn(column)).key.toString();
}

QString CallQuery::columnTitle(Column column)
{
    switch (column) {
    case Nome:
    case Setor:
        return columnName(column);
    case Pernas:
        return QStringLiteral("Pernas");
    case AtendidaPor:
        return QStringLiteral("Atendida por");
    case TransferidaPor:
        return QStringLiteral("Transferida por");
    default:
        break;
    }
    return callColumn(CallColumn(column)).title.toString();
}

QString callViewName(CallView view)
{
    return view == CallView::Calls ? QStringLiteral("chamadas") : QStringLiteral("pernas");
}

std::optional<CallView> callViewNamed(QStringView name)
{
    for (const CallView view : {CallView::Calls, CallView::Legs}) {
        if (name == callViewName(view))
            return view;
    }
    return std::nullopt;
}

QByteArray CallFilter::key() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << inicio << fim << ramal << codUsuario << setor << numberPart << classe << estacao
        << direcao << onlyUnanswered << int(view) << scope.has_value() << int(missed);
    if (scope)
        out << scope->setores << scope->ramais << scope->codigos;
    return bytes;
}

QString CallQuery::description() const
{
    const std::pair<const char *, const QString *> parts[] = {
        {"ramal", &m_filter.ramal},   {"código", &m_filter.codUsuario},
        {"setor", &m_filter.setor},   {"número com", &m_filter.numberPart},
        {"classe", &m_filter.classe}, {"estação", &m_filter.estacao}};
    QStringList said;
    for (const auto &[name, value] : parts) {
        if (!value->isEmpty())
            said << QStringLiteral("%1 %2").arg(QString::fromUtf8(name), *value);
    }
    if (!m_filter.direcao.isEmpty())
        said << directionName(m_filter.direcao).toLower();
    if (m_filter.onlyUnanswered)
        said << QStringLiteral("não atendidas");
    static const char *const kMissed[] = {nullptr, "perdidas", "perdidas retornadas",
                                          "perdidas não retornadas"};
    if (const char *missed = kMissed[int(m_filter.missed)])
        said << QString::fromUtf8(missed);
    return said.isEmpty() ? QStringLiteral("todas as chamadas") : said.join(QStringLiteral("; "));
}
