/*
 * Handles three tariff modes on one open store: importing a tariff file, classifying and pricing a
 * single number, and recalculating the class and cost of the stored calls of a period.
 * runTariffs() picks the mode and turns a Failure into status 1. classifyNumber() returns its own
 * status for bad input, while rerate() throws the pass's error text as a Failure so that it
 * reaches the same handler.
 */
#include "commands.h"

#include "call/quotedtext.h"
#include "capture/ratingpass.h"
#include "common/failure.h"
#include "files/tarifffile.h"
#include "store/callstore.h"
#include "store/tarifftable.h"

#include <cstdio>
#include <QEventLoop>

namespace {

int classifyNumber(CallStore &store, const TariffSettings &pricing, const CommandLine &line)
{
    if (!pricing.classifies()) {
        return complain(QStringLiteral("sem o código de área do local ([Tariff] areaCode) as "
                                       "chamadas não são classificadas"),
                        1);
    }
    // The parsed value only proves that the text is a duration; rate() below receives the original
    // text.
    const std::optional<int> seconds = durationSeconds(line.duration);
    if (!seconds)
        return complain(
            QStringLiteral("duração inválida: %1 (use H:MM:SS)").arg(quotedText(line.duration)), 2);
    // The day decides which tariffs are in force; without a date on the command line it is today.
    const QDate day = line.date.isValid() ? line.date : QDate::currentDate();
    const CallPricer pricer(pricing, TariffTable(store).tariffs());
    const Rating rating = pricer.rate(line.number, line.duration, day, QString());
    // A missing cost is not an error, since the class is still known. The warning goes to stderr,
    // stdout keeps its two fields with the second empty, as in `X;` for a class X, and the status
    // is 0.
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
    // One short transaction a batch, with a pause after each: capture in another process stores
    // its calls between them.
    RatingPass pass(store, CallRating::kPauseMs);
    QEventLoop loop;
    QString failure;
    // Connected before start(), so that the end of the pass cannot be missed. The handler writes
    // to `failure` and `loop` by reference; both live on until exec() returns. An empty message
    // means success.
    QObject::connect(&pass, &RatingPass::finished, &loop, [&](const QString &message) {
        failure = message;
        loop.quit();
    });
    CallRating::Batch period;
    period.inicio = line.report.inicio;
    period.fim = line.report.fim;
    pass.start(period);
    loop.exec();
    // Thrown here and not in the handler, because an exception must not travel through Qt's event
    // loop.
    if (!failure.isEmpty())
        throw Failure(failure);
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
        // Classifying a number only reads the tariffs.
        CallStore store(settings->store, commandLine.mode == CommandLine::Mode::Classify
                                             ? CallStore::Missing::Refuse
                                             : CallStore::Missing::Create);
        switch (commandLine.mode) {
        case CommandLine::Mode::ImportTariffs: {
            const std::vector<Tariff> tariffs = readTariffFile(commandLine.importPath);
            const int added = TariffTable(store).importTariffs(tariffs);
            // A tariff that was not added counts as replaced: 10 read with 4 added prints 4 and 6.
            std::printf("Tarifas: %d incluídas, %d trocadas.\n", added,
                        int(tariffs.size()) - added);
            return 0;
        }
        case CommandLine::Mode::Classify:
            return classifyNumber(store, settings->store.pricing, commandLine);
        // Rerate is the one other mode that main() sends here.
        default:
            return rerate(store, commandLine);
        }
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
}
