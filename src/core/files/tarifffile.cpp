#include "files/tarifffile.h"

#include "call/quotedtext.h"
#include "common/countedtext.h"
#include "common/failure.h"
#include "files/spreadsheet.h"

namespace {

const QStringList kColumns = {QStringLiteral("Classe"), QStringLiteral("Preco_Minuto"),
                              QStringLiteral("Minimo_Segundos"),
                              QStringLiteral("Incremento_Segundos"), QStringLiteral("Vigencia")};

} // namespace

std::vector<Tariff> readTariffFile(const QString &path)
{
    std::vector<Tariff> tariffs;
    ImportFile file(path, kColumns);
    while (const std::optional<SpreadsheetRow> read = file.next()) {
        const SpreadsheetRow &row = *read;
        auto atLine = [&](const QString &reason) { return file.lineFailure(row.line, reason); };
        if (row.fields.size() != kColumns.size())
            throw atLine(QStringLiteral("tem %1; são %2")
                             .arg(countedText(row.fields.size(), u"coluna", u"colunas"))
                             .arg(kColumns.size()));
        const auto field = [&](int index) { return row.fields[index].trimmed(); };
        const auto callClass = classFromCode(field(0));
        if (!callClass)
            throw atLine(QStringLiteral("a classe %1 não existe").arg(quotedText(field(0))));
        const auto price = Money::fromText(field(1));
        if (!price)
            throw atLine(
                QStringLiteral("o preço por minuto %1 não é um valor").arg(quotedText(field(1))));
        if (const QString fault = perMinuteFault(*price); !fault.isEmpty())
            throw atLine(
                QStringLiteral("o preço por minuto %1 %2").arg(quotedText(field(1)), fault));
        int seconds[2] = {};
        for (const int column : {2, 3}) {
            bool ok = false;
            seconds[column - 2] = field(column).toInt(&ok);
            if (!ok || seconds[column - 2] < 0 || seconds[column - 2] > kMaxTariffSeconds) {
                throw atLine(QStringLiteral("%1 %2 não é um número inteiro de segundos de 0 a %3")
                                 .arg(column == 2 ? QStringLiteral("o mínimo")
                                                  : QStringLiteral("o incremento"),
                                      quotedText(field(column)))
                                 .arg(kMaxTariffSeconds));
            }
        }
        const int minimum = seconds[0];
        const int increment = seconds[1];
        const QDate from = QDate::fromString(field(4), QStringLiteral("dd/MM/yyyy"));
        if (!from.isValid())
            throw atLine(QStringLiteral("a vigência %1 não é uma data dd/mm/aaaa")
                             .arg(quotedText(field(4))));
        for (const Tariff &earlier : tariffs) {
            if (earlier.callClass == *callClass && earlier.from == from)
                throw atLine(QStringLiteral("%1 em %2 já aparece antes").arg(field(0), field(4)));
        }
        tariffs.push_back(Tariff{*callClass, *price, minimum, increment, from});
    }
    return tariffs;
}
