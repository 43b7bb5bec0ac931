#include "capture/layoutcheck.h"

#include "call/callcolumns.h"
#include "record/windows1252.h"

namespace {

QString describeCall(const CallRow &call)
{
    const std::pair<CallField, QString> values[] = {
        {CallField::Ramal, call.ramal},
        {CallField::Tronco, call.tronco},
        {CallField::DataFinal, call.dataFinal.toString(QStringLiteral("dd/MM/yyyy"))},
        {CallField::HoraFinal, call.horaFinal.toString(QStringLiteral("HH:mm:ss"))},
        {CallField::Duracao, call.duracao},
        {CallField::NumeroDisc, call.numeroDisc},
        {CallField::CodUsuario, call.codUsuario},
        {CallField::TipoChamada, call.tipoChamada}};
    QStringList parts;
    for (const auto &[field, value] : values)
        parts << QStringLiteral("%1=\"%2\"").arg(callFieldKey(field), value);
    const std::pair<CallColumn, QString> told[] = {
        {CallColumn::Direcao, call.direcao},
        {CallColumn::Atendida, call.atendida ? QString::number(int(*call.atendida)) : QString()},
        {CallColumn::Toque, call.toque ? QString::number(*call.toque) : QString()},
        {CallColumn::Secreta, call.secreta ? QString::number(int(*call.secreta)) : QString()}};
    for (const auto &[column, value] : told)
        parts << QStringLiteral("%1=\"%2\"").arg(callColumn(column).key, value);
    // Only where the layout ties legs: the other layouts' lines read as they always did.
    if (!call.chaveChamada.isEmpty()) {
        parts << QStringLiteral("%1=\"%2\"")
                     .arg(callColumn(CallColumn::ChaveChamada).key, call.chaveChamada);
    }
    return parts.join(u' ');
}

} // namespace

LayoutCheck::LayoutCheck(const RecordLayout &layout, const RegionalSettings &regional)
    : m_layout(layout), m_regional(regional), m_framer(layout.recordEnd)
{
    if (const std::optional<DateOrder> other = layout.otherDateOrder()) {
        m_otherOrder = layout;
        m_otherOrder->setDateOrder(*other);
    }
}

QStringList LayoutCheck::feed(const QByteArray &bytes)
{
    QStringList described;
    m_framer.feed(bytes, [&](const QByteArray &line, qsizetype, RecordFramer::LineEnd end) {
        described << check(line, end.kind == RecordFramer::LineEnd::Overflow
                                     ? QStringLiteral(" (longa demais: %1 bytes, lida só no "
                                                      "começo)")
                                           .arg(end.length)
                                     : QString());
    });
    return described;
}

QStringList LayoutCheck::finish()
{
    if (m_framer.pending().isEmpty())
        return {};
    const QByteArray pending = m_framer.pending();
    m_framer.clear();
    return {check(pending, QStringLiteral(" (sem %1 no fim: a captura espera o resto)")
                               .arg(recordEndName(m_layout.recordEnd)))};
}

QString LayoutCheck::check(const QByteArray &raw, const QString &note)
{
    ++m_lines;
    const QString line = fromWindows1252(raw);
    const DecodedLine decoded = m_layout.decode(line, m_regional, m_today);
    const QString prefix = QStringLiteral("linha %1%2: ").arg(m_lines).arg(note);
    if (decoded.skipped) {
        ++m_skipped;
        return prefix + QStringLiteral("ignorada (não é um bilhete neste leiaute)");
    }
    const bool readsOtherWay =
        m_otherOrder && m_otherOrder->decode(line, m_regional, m_today).call.has_value();
    if (decoded.call) {
        ++m_calls;
        if (m_otherOrder && !readsOtherWay)
            ++m_thisDateOrder;
        return prefix + describeCall(*decoded.call);
    }
    ++m_rejected;
    if (readsOtherWay)
        ++m_otherDateOrder;
    return prefix + QStringLiteral("rejeitada: ") + decoded.reason;
}

QStringList LayoutCheck::summary() const
{
    QStringList said{QStringLiteral("Leiaute %1: %2 linhas; %3 bilhetes, %4 ignoradas, %5 "
                                    "rejeitadas.")
                         .arg(m_layout.name)
                         .arg(m_lines)
                         .arg(m_calls)
                         .arg(m_skipped)
                         .arg(m_rejected)};
    if (m_otherDateOrder == 0)
        return said;
    const DateOrder other = *m_layout.otherDateOrder();
    const QString setting = QStringLiteral("dateOrder=") + dateOrderName(other);
    const QString monthFirst = QStringLiteral("o mês antes do dia");
    const QString dayFirst = QStringLiteral("o dia antes do mês");
    const QString order = other == DateOrder::MonthDay ? monthFirst : dayFirst;
    if (suggestedDateOrder()) {
        said << QStringLiteral("A central escreve as datas com %1: %2 bilhetes da amostra só têm "
                               "data válida assim, e nenhum só com %3. Ponha %4 no grupo [Input] "
                               "das configurações e leia a amostra de novo.")
                    .arg(order)
                    .arg(m_otherDateOrder)
                    .arg(other == DateOrder::MonthDay ? dayFirst : monthFirst)
                    .arg(setting);
    } else {
        said << QStringLiteral("Aviso: %1 bilhetes rejeitados só têm data válida com %2, e %3 "
                               "bilhetes só com a ordem do leiaute. A central escreve as datas "
                               "assim? Diga-o com %4 no grupo [Input] das configurações.")
                    .arg(m_otherDateOrder)
                    .arg(order)
                    .arg(m_thisDateOrder)
                    .arg(setting);
    }
    return said;
}

std::optional<DateOrder> LayoutCheck::suggestedDateOrder() const
{
    // A rejected line for another reason (a truncated record) says nothing of the order.
    if (m_otherDateOrder == 0 || m_thisDateOrder > 0)
        return std::nullopt;
    return m_layout.otherDateOrder();
}
