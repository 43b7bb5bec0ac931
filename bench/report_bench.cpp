// The calls-by-code report on a store of a million calls, for a code with 10,000 calls in the
// period: the query, the first page ready for the preview, and the whole PDF. Prints figures and
// ratios; asserts nothing.
#include "benchclock.h"
#include "engine/reportdocument.h"
#include "engine/reportgenerator.h"
#include "layouts/qrepimporsenha.h"
#include "store/callreports.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"
#include "store/reportrows.h"

#include <cstdio>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

constexpr int kCalls = 1'000'000;
constexpr int kCallsOfCode = 10'000;
const QString kSenha = QStringLiteral("0042");
const QDate kInicio(2026, 11, 1);
const QDate kFim(2026, 11, 30);

void prepare(CallStore &store)
{
    store.open();
    QSqlQuery(store.database())
        .exec(QStringLiteral("INSERT INTO Usuarios VALUES ('0042', 'Maria', 'Compras')"));
    const int every = kCalls / kCallsOfCode;
    for (int first = 0; first < kCalls; first += 50'000) {
        std::vector<CaptureOutcome> batch;
        for (int i = first; i < first + 50'000; ++i) {
            const bool ours = i % every == 0;
            batch.emplace_back(
                CallRow{.cod = 0,
                        .ramal = QString::number(2000 + i % 300),
                        .tronco = QStringLiteral("0012"),
                        .dataFinal = ours ? kInicio.addDays(i / every % 30)
                                          : QDate(2026, 1, 1).addDays(i % 365),
                        .horaFinal = QTime(0, 0).addSecs(i % 86400),
                        .duracao = QStringLiteral("0:02:15"),
                        .numeroDisc = QStringLiteral("011%1").arg(30000000 + i),
                        .codUsuario = ours ? kSenha : QString::number(i % 9000 + 1000),
                        .tipoChamada = QStringLiteral("S"),
                        .direcao = {},
                        .atendida = {},
                        .toque = {},
                        .secreta = {},
                        .chaveChamada = {},
                        .perna = {}});
        }
        CapturedCalls(store).storeCaptured(batch, {}, QStringLiteral("bench"));
    }
}

void report(const char *what, double ms, double targetMs)
{
    std::printf("%-34s %9.1f ms (target under %.0f ms: ratio %.2f)\n", what, ms, targetMs,
                targetMs / ms);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    StoreConfig config;
    config.database = folder.filePath(QStringLiteral("Mev.sqlite"));
    CallStore store(config);
    const double prepared = milliseconds([&] { prepare(store); });
    std::printf("store of %d calls, %d of code %s in the period, prepared in %.0f ms\n", kCalls,
                kCallsOfCode, qPrintable(kSenha), prepared);

    const RegionalSettings regional;
    int rows = 0;
    const double query = milliseconds([&] {
        const auto qimp = CallReports(store, regional).callsByCode(kInicio, kFim, kSenha);
        while (qimp->next())
            ++rows;
    });
    report("query (all rows read)", query, 100);

    const double firstPage = milliseconds([&] {
        const auto qimp = CallReports(store, regional).callsByCode(kInicio, kFim, kSenha);
        ReportGenerator generator(qrepImporSenhaLayout(kInicio, kFim, regional), *qimp, regional,
                                  QDate::currentDate());
        generator.nextPage();
    });
    report("first page ready for the preview", firstPage, 300);

    ReportPages pages;
    const QString pdf = folder.filePath(QStringLiteral("relatorio.pdf"));
    const double whole = milliseconds([&] {
        const auto qimp = CallReports(store, regional).callsByCode(kInicio, kFim, kSenha);
        ReportGenerator generator(qrepImporSenhaLayout(kInicio, kFim, regional), *qimp, regional,
                                  QDate::currentDate());
        while (!generator.atEnd())
            pages.push_back(generator.nextPage());
        writePdf(pages, pdf);
    });
    report("whole PDF", whole, 5000);
    std::printf("%d rows, %zu pages, PDF of %lld bytes\n", rows, pages.size(),
                QFileInfo(pdf).size());
    return 0;
}
