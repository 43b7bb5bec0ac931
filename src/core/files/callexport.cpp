#include "files/callexport.h"

#include "call/callcolumns.h"
#include "common/failure.h"
#include "common/outputfile.h"
#include "common/systemerror.h"
#include "record/windows1252.h"
#include "tariff/money.h"

namespace {

QStringList fieldsOf(const QueriedCall &queried)
{
    const CallRow &call = queried.call;
    return {QString::number(call.cod),
            call.ramal,
            call.tronco,
            call.dataFinal.toString(QStringLiteral("dd/MM/yyyy")),
            call.horaFinal.toString(QStringLiteral("HH:mm:ss")),
            call.duracao,
            call.numeroDisc,
            call.codUsuario,
            call.tipoChamada,
            queried.estacao,
            queried.classe,
            queried.custo ? Money::fromUnits(*queried.custo).toText() : QString(),
            queried.nome,
            queried.setor,
            call.direcao,
            call.atendida ? QString::number(int(*call.atendida)) : QString(),
            call.toque ? QString::number(*call.toque) : QString()};
}

// After the query's columns, in an order earlier spreadsheets did not know.
constexpr CallColumn kAppendedColumns[] = {CallColumn::Direcao, CallColumn::Atendida,
                                           CallColumn::Toque};

} // namespace

qint64 exportCallsCsv(CallQuery &query, const QString &path, SpreadsheetEncoding encoding)
{
    OutputFile file(path);
    auto failed = [&] {
        return Failure(QStringLiteral("Não foi possível gravar %1: %2.")
                           .arg(path, systemReason(file.errorString())));
    };
    if (!file.open())
        throw failed();
    auto encoded = [&](const QString &text) {
        return encoding == SpreadsheetEncoding::Windows1252 ? toWindows1252(text) : text.toUtf8();
    };
    QStringList header;
    for (int column = 0; column < CallQuery::ColumnCount; ++column)
        header << CallQuery::columnName(CallQuery::Column(column));
    for (const CallColumn column : kAppendedColumns)
        header << callColumn(column).key.toString();
    QByteArray buffer = encoding == SpreadsheetEncoding::Utf8WithBom ? "\xEF\xBB\xBF" : "";
    buffer += encoded(spreadsheetLine(header));
    qint64 calls = 0;
    query.forEach([&](const QueriedCall &queried) {
        buffer += encoded(spreadsheetLine(fieldsOf(queried)));
        ++calls;
        if (buffer.size() >= 64 * 1024) {
            if (file.device().write(buffer) != buffer.size())
                throw failed();
            buffer.clear();
        }
    });
    if (file.device().write(buffer) != buffer.size() || !file.commit())
        throw failed();
    return calls;
}
