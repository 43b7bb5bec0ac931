#include "files/callexport.h"

#include "call/callcolumns.h"
#include "common/failure.h"
#include "common/outputfile.h"
#include "common/systemerror.h"
#include "record/windows1252.h"
#include "tariff/money.h"

#include <QIODevice>

namespace {

// After the query's columns, in an order earlier spreadsheets did not know.
constexpr CallColumn kAppendedColumns[] = {CallColumn::Direcao, CallColumn::Atendida,
                                           CallColumn::Toque, CallColumn::Secreta};

} // namespace

QStringList callExportFields(const QueriedCall &queried)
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
            call.toque ? QString::number(*call.toque) : QString(),
            call.secreta ? QString::number(int(*call.secreta)) : QString(),
            QString::number(queried.pernas),
            queried.atendidaPor,
            queried.transferidaPor};
}

QStringList callExportHeader()
{
    // The columns of a call's legs come after those older spreadsheets already had.
    QStringList header;
    for (int column = 0; column < CallQuery::Pernas; ++column)
        header << CallQuery::columnName(CallQuery::Column(column));
    for (const CallColumn column : kAppendedColumns)
        header << callColumn(column).key.toString();
    for (int column = CallQuery::Pernas; column < CallQuery::ColumnCount; ++column)
        header << CallQuery::columnName(CallQuery::Column(column));
    return header;
}

qint64 writeCallsCsv(CallQuery &query, QIODevice &device, SpreadsheetEncoding encoding,
                     const QString &what, const std::function<void(qint64 cod)> &written)
{
    auto encoded = [&](const QString &text) {
        return encoding == SpreadsheetEncoding::Windows1252 ? toWindows1252(text) : text.toUtf8();
    };
    auto write = [&](const QByteArray &bytes) {
        if (!writeWhole(device, bytes)) {
            throw Failure(QStringLiteral("Não foi possível gravar %1: %2.")
                              .arg(what, systemReason(device.errorString())));
        }
    };
    const QStringList header = callExportHeader();
    QByteArray buffer = encoding == SpreadsheetEncoding::Utf8WithBom ? "\xEF\xBB\xBF" : "";
    buffer += encoded(spreadsheetLine(header));
    auto flush = [&] {
        write(buffer);
        buffer.clear();
    };
    qint64 calls = 0;
    query.forEach([&](const QueriedCall &queried) {
        buffer += encoded(spreadsheetLine(callExportFields(queried)));
        if (written)
            written(queried.call.cod);
        ++calls;
        if (buffer.size() >= 64 * 1024)
            flush();
    });
    flush();
    return calls;
}

qint64 exportCallsCsv(CallQuery &query, const QString &path, SpreadsheetEncoding encoding)
{
    OutputFile file(path);
    auto failed = [&] {
        return Failure(QStringLiteral("Não foi possível gravar %1: %2.")
                           .arg(path, systemReason(file.errorString())));
    };
    if (!file.open())
        throw failed();
    const qint64 calls = writeCallsCsv(query, file.device(), encoding, path);
    if (!file.commit())
        throw failed();
    return calls;
}
