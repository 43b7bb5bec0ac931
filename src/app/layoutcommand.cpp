#include "commands.h"

#include "capture/lineassembler.h"
#include "common/failure.h"
#include "common/systemerror.h"
#include "record/layoutfile.h"
#include "record/windows1252.h"

#include <cstdio>
#include <QDate>
#include <QFile>

namespace {

void print(const QString &text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stdout);
}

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
        {CallColumn::Toque, call.toque ? QString::number(*call.toque) : QString()}};
    for (const auto &[column, value] : told)
        parts << QStringLiteral("%1=\"%2\"").arg(callColumn(column).key, value);
    return parts.join(u' ');
}

} // namespace

int runCheckLayout(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    RecordLayout layout;
    try {
        InputSettings input = settings->input;
        input.layout = commandLine.layoutName;
        layout = input.recordLayout(settings->layoutDirectory);
    } catch (const Failure &error) {
        return complain(error.message(), 2);
    }
    QFile sample(commandLine.layoutSample);
    if (!sample.open(QIODevice::ReadOnly)) {
        return complain(QStringLiteral("Não foi possível ler a amostra %1: %2.")
                            .arg(commandLine.layoutSample, systemReason(sample.errorString())),
                        1);
    }
    const QDate today = QDate::currentDate();
    int number = 0;
    int calls = 0;
    int skipped = 0;
    int rejected = 0;
    int otherDateOrder = 0;
    auto check = [&](const QByteArray &raw, const QString &note) {
        ++number;
        const QString line = fromWindows1252(raw);
        const DecodedLine decoded = layout.decode(line, settings->regional, today);
        const QString prefix = QStringLiteral("linha %1%2: ").arg(number).arg(note);
        if (decoded.skipped) {
            ++skipped;
            print(prefix + QStringLiteral("ignorada (não é um bilhete neste leiaute)"));
        } else if (decoded.call) {
            ++calls;
            print(prefix + describeCall(*decoded.call));
        } else {
            ++rejected;
            print(prefix + QStringLiteral("rejeitada: ") + decoded.reason);
            if (layout.readsInOtherDateOrder(line, settings->regional, today))
                ++otherDateOrder;
        }
    };
    LineAssembler assembler(layout.recordEnd);
    assembler.feed(sample.readAll(),
                   [&](const QByteArray &line, qsizetype, LineAssembler::LineEnd end) {
                       check(line, end == LineAssembler::LineEnd::Overflow
                                       ? QStringLiteral(" (longa demais, cortada)")
                                       : QString());
                   });
    if (!assembler.pending().isEmpty()) {
        check(assembler.pending(), QStringLiteral(" (sem %1 no fim: a captura espera o resto)")
                                       .arg(recordEndName(layout.recordEnd)));
    }
    print(QStringLiteral("Leiaute %1: %2 linhas; %3 bilhetes, %4 ignoradas, %5 rejeitadas.")
              .arg(layout.name)
              .arg(number)
              .arg(calls)
              .arg(skipped)
              .arg(rejected));
    if (otherDateOrder > 0) {
        print(QStringLiteral("Aviso: %1 bilhetes rejeitados só têm data válida com o dia e o mês "
                             "na outra ordem. A central escreve as datas assim? Diga-o com "
                             "[Input] dateOrder nas configurações (day-month ou month-day).")
                  .arg(otherDateOrder));
    }
    return 0;
}

int runListLayouts()
{
    for (const RecordLayout &layout : builtInLayouts())
        print(layout.name + u'\t' + layout.exchange);
    return 0;
}
