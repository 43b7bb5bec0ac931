#include "commands.h"

#include "common/failure.h"
#include "files/tarifffile.h"
#include "store/callstore.h"

#include <cstdio>
#include <QThread>

namespace {

int classifyNumber(CallStore &store, const TariffSettings &pricing, const CommandLine &line)
{
    if (!pricing.classifies()) {
        return complain(QStringLiteral("sem o código de área do local ([Tariff] areaCode) as "
                                       "chamadas não são classificadas"),
                        1);
    }
    const std::optional<int> seconds = durationSeconds(line.duration);
    if (!seconds)
        return complain(QStringLiteral("duração inválida: \"%1\" (use H:MM:SS)").arg(line.duration),
                        2);
    const QDate day = line.date.isValid() ? line.date : QDate::currentDate();
    const CallPricer pricer(pricing, store.tariffs());
    const Rating rating = pricer.rate(line.number, line.duration, day, QString());
    if (!rating.cost) {
        complain(QStringLiteral("nenhuma tarifa de %1 em vigor em %2")
                     .arg(rating.callClass, day.toString(QStringLiteral("dd/MM/yyyy"))),
                 0);
    }
    std::printf("%s;%s\n", qPrintable(rating.callClass),
                rating.cost ? qPrintable(rating.cost->toPlainText()) : "");
    return 0;
}

int rerate(CallStore &store, const CommandLine &line)
{
    CallStore::RatingBatch batch{line.report.inicio, line.report.fim, false, 0, 500};
    // One short transaction a batch: capture stores its calls between them.
    for (qint64 last = store.rateCalls(batch); last > 0; last = store.rateCalls(batch)) {
        batch.afterCod = last;
        QThread::msleep(CallStore::kRatingPauseMs);
    }
    std::printf("Classe e custo calculados de novo para as chamadas de %s a %s.\n",
                qPrintable(line.report.inicio.toString(QStringLiteral("dd/MM/yyyy"))),
                qPrintable(line.report.fim.toString(QStringLiteral("dd/MM/yyyy"))));
    return 0;
}

} // namespace

int runTariffs(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        CallStore store(settings->store);
        switch (commandLine.mode) {
        case CommandLine::Mode::ImportTariffs: {
            const std::vector<Tariff> tariffs = readTariffFile(commandLine.importPath);
            const int added = store.importTariffs(tariffs);
            std::printf("Tarifas: %d incluídas, %d trocadas.\n", added,
                        int(tariffs.size()) - added);
            return 0;
        }
        case CommandLine::Mode::Classify:
            return classifyNumber(store, settings->store.pricing, commandLine);
        default:
            return rerate(store, commandLine);
        }
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
}
