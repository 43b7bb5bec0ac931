/*
 * Writes two small Paradox tables into a temporary folder, runs the real binary on them as a child
 * process, and polls the store from the test's own connection until the import has recorded enough
 * rows. The child is killed there, and the rows stored are compared with the recorded progress. A
 * second child with the same arguments must then bring the table to exactly 40,000 calls. The data
 * function sets the row count that triggers the kill.
 */
#include "paradoxfixture.h"
#include "samplecall.h"
#include "storefixture.h"
#include "summarycheck.h"

#include <csignal>
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

// --import-paradox as an operator runs it, killed with SIGKILL while it stores its batches and
// run again: every call of the table stored once with its Cod, and what the store keeps of the
// calls (the summaries, the count) agreeing with them after the kill and after the next run.
class TestKilledImport : public QObject
{
    Q_OBJECT
private slots:
    void killedImportIsFinishedByTheNextRun_data();
    void killedImportIsFinishedByTheNextRun();
};

namespace {

constexpr int kCalls = 40'000; // eight batches

// The Cod follows from the row, so row 0 gets Cod 1 and row 39,999 gets Cod 40,000. Dates move on
// by one day per 500 rows, which puts that last row on 2020-03-20.
CallRow tableCall(int row)
{
    CallRow call = sampleCall(QString::number(2000 + row % 300), QTime(8, 0).addSecs(row % 36000));
    call.cod = row + 1;
    call.dataFinal = QDate(2020, 1, 1).addDays(row / 500);
    call.numeroDisc = QStringLiteral("0211%1").arg(row, 8, 10, QLatin1Char('0'));
    call.codUsuario = QStringLiteral("%1").arg(row % 500, 4, 10, QLatin1Char('0'));
    return call;
}

// A failed query or an empty result gives -1, which is below any rowsStored, so the polling loop
// reads it as "not yet".
qint64 scalar(CallStore &store, const QString &sql)
{
    QSqlQuery query(store.database());
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

} // namespace

void TestKilledImport::killedImportIsFinishedByTheNextRun_data()
{
    QTest::addColumn<int>("rowsStored");
    QTest::newRow("after the first batch") << 5000;
    QTest::newRow("halfway") << kCalls / 2;
}

void TestKilledImport::killedImportIsFinishedByTheNextRun()
{
    QFETCH(int, rowsStored);
    TemporaryStore fixture;
    fixture.store->open();
    const QString tables = fixture.folder.filePath(QStringLiteral("antigo"));
    QVERIFY(QDir().mkpath(tables));
    writeParadoxUsers(QDir(tables).filePath(QStringLiteral("Usuarios.DB")),
                      {{QStringLiteral("0001"), QStringLiteral("Ana"), QStringLiteral("TI")}});
    writeParadoxCalls(QDir(tables).filePath(QStringLiteral("Tbl_Simples.db")), kCalls, tableCall);
    const QString config = fixture.folder.filePath(QStringLiteral("b.conf"));
    QFile settings(config);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(settingsFor(fixture.config));
    settings.close();
    const QStringList arguments = {"--config", config, "--import-paradox", tables};

    QProcess import;
    import.setProcessChannelMode(QProcess::MergedChannels);
    import.start(QStringLiteral(BILHETADOR_BINARY), arguments);
    QVERIFY(import.waitForStarted());
    // MAX over an empty table is NULL; COALESCE makes it 0 until the import records its first row.
    const QString reached = QStringLiteral("SELECT COALESCE(MAX(Linhas), 0) FROM Importacoes");
    bool seen = false;
    // The one-millisecond wait paces the poll and also notices an import that has ended. In that
    // case seen stays false and the check after the loop fails.
    for (int poll = 0; poll < 60'000 && !(seen = scalar(*fixture.store, reached) >= rowsStored);
         ++poll) {
        if (import.waitForFinished(1))
            break;
    }
    ::kill(pid_t(import.processId()), SIGKILL);
    import.waitForFinished(30'000);
    QVERIFY2(seen, "the import ended before the moment to kill it");
    const qint64 stored =
        scalar(*fixture.store, QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples"));
    QVERIFY2(stored < kCalls, "the import ended before it was killed");
    // The rows of a batch and its figure in Importacoes have to be committed together; otherwise a
    // kill between the two would leave these numbers apart.
    QCOMPARE(stored, scalar(*fixture.store, reached));
    QCOMPARE(summaryDisagreement(*fixture.store), QString());

    QProcess again;
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(QStringLiteral(BILHETADOR_BINARY), arguments);
    QVERIFY(again.waitForFinished(120'000));
    QVERIFY2(again.exitCode() == 0, again.readAll().constData());
    // The three queries work together: 40,000 distinct Cods rule out a lost call, the plain count
    // rules out a repeated one, and the maximum rules out Cods beyond the table's own.
    QCOMPARE(scalar(*fixture.store, QStringLiteral("SELECT COUNT(DISTINCT Cod) FROM Tbl_Simples")),
             qint64(kCalls));
    QCOMPARE(scalar(*fixture.store, QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples")),
             qint64(kCalls));
    QCOMPARE(scalar(*fixture.store, QStringLiteral("SELECT MAX(Cod) FROM Tbl_Simples")),
             qint64(kCalls));
    QCOMPARE(summaryDisagreement(*fixture.store), QString());
}

QTEST_GUILESS_MAIN(TestKilledImport)
#include "tst_killedimport.moc"
