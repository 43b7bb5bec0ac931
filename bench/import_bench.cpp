// A users file of a million lines imported into an empty store: time, and the process's peak
// memory beside the file's size (the file is read a line at a time, not held whole).
// Importing an older installation's calls table of a million calls into an empty SQLite store,
// beside a plain batched insert of the same rows into a store on the same disk: the machine's
// limit for storing them, itself beside the same rows into a table without indexes. Targets: the
// plain insert at least 25,000 calls/s, the import at least half as fast as it.
#include "benchclock.h"
#include "call/callcolumns.h"
#include "files/directoryfile.h"
#include "legacy/paradoximport.h"
#include "paradoxfixture.h"
#include "store/callrating.h"
#include "store/callstore.h"

#include <cstdio>
#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <sys/resource.h>

namespace {

constexpr int kCalls = 1'000'000;
constexpr int kBatch = 5000;

CallRow callAt(int row)
{
    CallRow call;
    call.cod = row + 1;
    call.ramal = QString::number(2000 + row % 300);
    call.tronco = QStringLiteral("%1").arg(row % 40, 4, 10, QChar(u'0'));
    call.dataFinal = QDate(2020, 1, 1).addDays(row / 1000);
    call.horaFinal = QTime(8, 0).addSecs(row % 36000);
    call.duracao = QStringLiteral("0:0%1:%2").arg(row % 10).arg(row % 60, 2, 10, QChar(u'0'));
    call.numeroDisc = QStringLiteral("021119%1").arg(row % 100'000'000, 8, 10, QChar(u'0'));
    call.codUsuario = QStringLiteral("%1").arg(row % 500, 4, 10, QChar(u'0'));
    call.tipoChamada = QStringLiteral("S");
    return call;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Run first, so that the peak is this import's.
void importUsersFile(const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("usuarios.csv"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("Usuario;Nome;Setor\r\n");
    for (int line = 0; line < kCalls; ++line)
        file.write(QStringLiteral("%1;Usuário %1;Setor %2\r\n")
                       .arg(line, 7, 10, QChar(u'0'))
                       .arg(line % 50)
                       .toUtf8());
    file.close();
    const double before = peakMegabytes();
    StoreConfig config;
    config.database = folder.filePath(QStringLiteral("usuarios.sqlite"));
    CallStore store(config, QStringLiteral("usuarios"));
    Directory users(store, Directory::Kind::Users);
    Directory::Counts counts;
    const double ms = milliseconds([&] { counts = importDirectoryFile(users, path); });
    std::printf("users file of %d lines (%.0f MB): imported %d in %.0f ms; peak memory %.0f MB "
                "(%.0f MB before it), peak / file size %.1f\n",
                kCalls, file.size() / 1e6, counts.added, ms, peakMegabytes(), before,
                peakMegabytes() / (file.size() / 1048576.0));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    importUsersFile(folder);
    const QString tables = folder.filePath(QStringLiteral("antigo"));
    QDir().mkpath(tables);
    writeParadoxUsers(QDir(tables).filePath(QStringLiteral("Usuarios.DB")),
                      {{"0001", "Ana", "TI"}});
    const double written = milliseconds([&] {
        writeParadoxCalls(QDir(tables).filePath(QStringLiteral("Tbl_Simples.db")), kCalls, callAt);
    });
    std::printf("Paradox table of %d calls written in %.0f ms\n", kCalls, written);

    StoreConfig importConfig;
    importConfig.database = folder.filePath(QStringLiteral("importado.sqlite"));
    CallStore importStore(importConfig, QStringLiteral("importado"));
    importStore.open();
    qint64 imported = 0;
    const double importMs =
        milliseconds([&] { imported = importParadoxFolder(importStore, tables).callsImported; });

    // The limit: the same rows, prepared once, inserted in transactions of the same size, into
    // the calls table; and into a table of the same columns without an index, the disk's and
    // the engine's own cost.
    StoreConfig plainConfig;
    plainConfig.database = folder.filePath(QStringLiteral("simples.sqlite"));
    CallStore plainStore(plainConfig, QStringLiteral("simples"));
    plainStore.open();
    QSqlQuery(plainStore.database())
        .exec(QStringLiteral("CREATE TABLE Sem_Indices AS SELECT * FROM Tbl_Simples WHERE 0"));
    const auto plainInsert = [&](const QString &table) {
        bool failed = false;
        const double ms = milliseconds([&] {
            QSqlDatabase db = plainStore.database();
            QSqlQuery insert(db);
            const QString columns = QStringLiteral("Cod, ") + insertedCallColumns();
            insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, columns,
                                    QStringList(columns.count(u',') + 1, QStringLiteral("?"))
                                        .join(QStringLiteral(", "))));
            CallRating rating(plainStore);
            for (int row = 0; row < kCalls; ++row) {
                if (row % kBatch == 0)
                    db.transaction();
                const CallRow call = callAt(row);
                QVariantList values = rating.callValues(call, QStringLiteral("importado"));
                values.prepend(call.cod);
                for (int i = 0; i < values.size(); ++i)
                    insert.bindValue(i, values[i]);
                if (!insert.exec()) {
                    std::printf("plain insert into %s failed: %s\n", qPrintable(table),
                                qPrintable(insert.lastError().text()));
                    failed = true;
                    return;
                }
                if (row % kBatch == kBatch - 1 || row + 1 == kCalls)
                    db.commit();
            }
        });
        return failed ? -1.0 : ms;
    };
    const double plainMs = plainInsert(QStringLiteral("Tbl_Simples"));
    const double bareMs = plainInsert(QStringLiteral("Sem_Indices"));
    if (plainMs < 0 || bareMs < 0)
        return 1;
    const double importRate = imported / (importMs / 1000);
    const double plainRate = kCalls / (plainMs / 1000);
    const double bareRate = kCalls / (bareMs / 1000);
    std::printf("import of %lld calls: %.0f ms, %.0f calls/s\n", imported, importMs, importRate);
    std::printf("plain batched insert of the same rows: %.0f ms, %.0f calls/s (target at least "
                "25000, ratio %.2f)\n",
                plainMs, plainRate, plainRate / 25000);
    std::printf("the same into a table without indexes: %.0f ms, %.0f calls/s; calls table / "
                "bare table %.2f\n",
                bareMs, bareRate, plainRate / bareRate);
    std::printf("import / limit: %.2f (target at least 0.50)\n", importRate / plainRate);
    return imported == kCalls ? 0 : 1;
}
