// The call list on a store of a million calls: our lazily loaded list beside a plain
// QSqlTableModel on the same file. Each list runs in a process of its own so that its peak memory
// is its own. Prints figures and ratios; asserts nothing.
#include "benchclock.h"
#include "callgrid.h"
#include "models/calllistmodel.h"
#include "store/callstore.h"
#include "store/capturedcalls.h"

#include <cstdio>
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlTableModel>
#include <QTemporaryDir>
#include <sys/resource.h>

namespace {

constexpr int kCalls = 1'000'000;

CallRow sampleCall(int i)
{
    return CallRow{.cod = 0,
                   .ramal = QString::number(2000 + i % 300),
                   .tronco = QStringLiteral("0012"),
                   .dataFinal = QDate(2026, 1, 1).addDays(i / 3000),
                   .horaFinal = QTime(0, 0).addSecs(i % 86400),
                   .duracao = QStringLiteral("0:02:15"),
                   .numeroDisc = QStringLiteral("011%1").arg(30000000 + i),
                   .codUsuario = QString::number(i % 10000).rightJustified(4, u'0'),
                   .tipoChamada = QStringLiteral("S"),
                   .direcao = {},
                   .atendida = {},
                   .toque = {},
                   .secreta = {},
                   .chaveChamada = {},
                   .perna = {}};
}

void prepare(const QString &file, int calls)
{
    StoreConfig config;
    config.database = file;
    CallStore store(config);
    store.open();
    for (int first = 0; first < calls; first += 50'000) {
        std::vector<CaptureOutcome> batch;
        for (int i = first; i < std::min(calls, first + 50'000); ++i)
            batch.emplace_back(sampleCall(i));
        CapturedCalls(store).storeCaptured(batch, {}, QStringLiteral("bench"));
    }
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One list in this process; prints "name value" lines for the parent to read.
int measure(const QString &kind, const QString &file)
{
    StoreConfig config;
    config.database = file;
    CallStore store(config);
    store.open();
    const bool ours = kind != QLatin1String("plain");
    std::unique_ptr<QTableView> view;
    std::unique_ptr<CallListModel> callList;
    std::unique_ptr<QSqlTableModel> table;

    const double open = milliseconds([&] {
        if (ours) {
            view = std::make_unique<CallGrid>();
            callList = std::make_unique<CallListModel>(store, RegionalSettings());
            callList->reload();
            view->setModel(callList.get());
        } else {
            view = std::make_unique<QTableView>();
            table = std::make_unique<QSqlTableModel>(nullptr, store.database());
            table->setTable(QStringLiteral("Tbl_Simples"));
            table->select();
            view->setModel(table.get());
        }
        view->resize(785, 249);
        view->show();
        QCoreApplication::processEvents();
        view->repaint();
    });
    QAbstractItemModel *model = view->model();
    auto selectLast = [&] {
        if (table) {
            while (table->canFetchMore())
                table->fetchMore();
        }
        const QModelIndex lastRow = model->index(model->rowCount() - 1, 0);
        view->setCurrentIndex(lastRow);
        QCoreApplication::processEvents();
        view->repaint();
        if (lastRow.isValid() && !model->data(lastRow).isValid())
            std::fprintf(stderr, "the last row did not load\n");
    };
    const double last = milliseconds(selectLast);
    const double newCall = milliseconds([&] {
        const QList<qint64> cods =
            CapturedCalls(store).storeCaptured({sampleCall(kCalls)}, {}, QStringLiteral("bench"));
        if (callList)
            callList->appendCalls(cods);
        else
            table->select();
        selectLast();
    });
    const int middle = model->rowCount() / 2;
    const double remove = milliseconds([&] {
        if (callList)
            callList->deleteCall(callList->codAt(middle));
        else
            table->removeRow(middle);
        view->repaint();
    });
    std::printf("open %.1f\nlast %.1f\nnew %.1f\ndelete %.1f\npeak %ld\n", open, last, newCall,
                remove, peakKilobytes());
    return 0;
}

QMap<QString, double> runChild(const QString &kind, const QString &file)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {kind, file});
    child.waitForFinished(-1);
    QMap<QString, double> figures;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3)
        return measure(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));

    QTemporaryDir folder;
    const QString full = folder.filePath(QStringLiteral("full.sqlite"));
    const QString empty = folder.filePath(QStringLiteral("empty.sqlite"));
    const double prepared = milliseconds([&] { prepare(full, kCalls); });
    prepare(empty, 0);
    std::printf("store of %d calls prepared in %.0f ms\n", kCalls, prepared);

    const auto ours = runChild(QStringLiteral("ours"), full);
    const auto plain = runChild(QStringLiteral("plain"), full);
    const auto none = runChild(QStringLiteral("ours"), empty);
    const struct
    {
        const char *key;
        const char *what;
    } rows[] = {{"open", "window shows the list"},
                {"last", "jump to the last row"},
                {"new", "show a newly stored call"},
                {"delete", "delete a row in the middle"}};
    std::printf("%-28s %12s %12s %10s\n", "ms", "ours", "plain", "plain/ours");
    for (const auto &row : rows) {
        const double a = ours.value(QLatin1String(row.key));
        const double b = plain.value(QLatin1String(row.key));
        std::printf("%-28s %12.1f %12.1f %10.1f  (target: ours under 50 ms)\n", row.what, a, b,
                    a > 0 ? b / a : 0.0);
    }
    const double oursMb = ours.value(QStringLiteral("peak")) / 1024.0;
    const double plainMb = plain.value(QStringLiteral("peak")) / 1024.0;
    const double emptyMb = none.value(QStringLiteral("peak")) / 1024.0;
    std::printf("peak memory MB: ours %.1f, plain %.1f, our empty list %.1f; ours over empty "
                "%.1f MB (target under 100)\n",
                oursMb, plainMb, emptyMb, oursMb - emptyMb);
    std::printf("jump to the last row: plain/ours %.0f (target at least 20)\n",
                ours.value(QStringLiteral("last")) > 0
                    ? plain.value(QStringLiteral("last")) / ours.value(QStringLiteral("last"))
                    : 0.0);
    return 0;
}
