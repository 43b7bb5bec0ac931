/*
 * Writes a users table and a calls table in Paradox format to a temporary folder, imports the
 * folder with importParadoxFolder() and compares what the store gives back with what was written.
 * OldInstallation builds the tables and keeps the calls as the expected values. The damage test
 * then alters the folder or the bytes of the calls table, and expects a Failure with a fitting
 * reason and a store that is still empty.
 */
#include "common/failure.h"
#include "legacy/paradoximport.h"
#include "paradoxfixture.h"
#include "samplecall.h"
#include "store/calllist.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "storefixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The tables of an older installation, imported once, completely, with their codes.
class TestParadoxImport : public QObject
{
    Q_OBJECT
private slots:
    void importsUsersAndCallsWithTheirCodes();
    void secondImportAddsNothing();
    void intoStoreWithCallsGivesNewCodes();
    void badFoldersChangeNothing_data();
    void badFoldersChangeNothing();
};

namespace {

// The higher code stands first here, while the import test expects Directory to give 0007 before
// 0042.
const QList<DirectoryEntry> kUsers{{"0042", "João Conceição", "Gestão"}, {"0007", "Zé", "TI"}};

// A folder with both tables: `count` calls whose Cod starts at 101, every tenth without a date.
struct OldInstallation
{
    QTemporaryDir folder;
    QList<CallRow> calls;

    explicit OldInstallation(int count = 300)
    {
        for (int i = 0; i < count; ++i) {
            // Extensions run from 2000 to 2049 and repeat; start times are one second apart, so
            // with 300 calls the last starts at 08:04:59.
            CallRow call = sampleCall(QString::number(2000 + i % 50), QTime(8, 0).addSecs(i));
            call.cod = 101 + i;
            call.codUsuario = i % 2 ? QStringLiteral("0042") : QStringLiteral("0007");
            // Calls 9, 19, 29 and so on lose their final date, so an empty date field has to
            // survive the way into the table and out of it.
            if (i % 10 == 9)
                call.dataFinal = QDate();
            calls << call;
        }
        writeParadoxUsers(folder.filePath(QStringLiteral("USUARIOS.DB")), kUsers);
        writeParadoxCalls(folder.filePath(QStringLiteral("Tbl_Simples.db")), calls);
    }
};

QList<CallRow> storedCalls(CallStore &store)
{
    // The bounds are wide enough for every row these tests store, 301 at most.
    return CallList(store).callsAfter(0, 1'000'000);
}

} // namespace

void TestParadoxImport::importsUsersAndCallsWithTheirCodes()
{
    OldInstallation old;
    TemporaryStore fixture;
    qint64 lastProgress = 0;
    const ParadoxImportResult result =
        importParadoxFolder(*fixture.store, old.folder.path(), [&](qint64 done, qint64 total) {
            // Progress must grow with each report and the total must stay the same. A failed check
            // returns from the lambda only, leaving lastProgress behind.
            QVERIFY(done > lastProgress && total == 300);
            lastProgress = done;
        });
    QCOMPARE(lastProgress, 300);
    QCOMPARE(result.usersAdded, 2);
    QCOMPARE(result.callsImported, 300);
    // The store was empty, so the old codes could be taken over as they were.
    QVERIFY(result.keptCods);
    QVERIFY(result.summary().contains("com os seus códigos"));
    Directory users(*fixture.store, Directory::Kind::Users);
    QCOMPARE(users.entries(), (QList<DirectoryEntry>{kUsers[1], kUsers[0]}));
    // Compares whole rows, with their Cod and the missing dates.
    QCOMPARE(storedCalls(*fixture.store), old.calls);
    // The store's counter goes on after the highest imported Cod.
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("9999")}, {}, "pc1");
    // The last imported Cod is 101 + 299 = 400, so the next captured call gets 401.
    QCOMPARE(storedCalls(*fixture.store).constLast().cod, 401);
}

void TestParadoxImport::secondImportAddsNothing()
{
    OldInstallation old;
    TemporaryStore fixture;
    importParadoxFolder(*fixture.store, old.folder.path());
    // The same tables copied elsewhere are still the same tables.
    QTemporaryDir copy;
    // Another folder and lower-case names: neither path nor letter case may decide whether a table
    // was imported before.
    for (const QString &name : QDir(old.folder.path()).entryList(QDir::Files))
        QFile::copy(old.folder.filePath(name), copy.filePath(name.toLower()));
    const ParadoxImportResult again = importParadoxFolder(*fixture.store, copy.path());
    QCOMPARE(again.callsImported, 0);
    // The calls are recognised and counted apart, not stored a second time.
    QCOMPARE(again.callsAlreadyImported, 300);
    QCOMPARE(again.usersAdded, 0);
    QCOMPARE(CallList(*fixture.store).countCalls(), 300);
}

void TestParadoxImport::intoStoreWithCallsGivesNewCodes()
{
    OldInstallation old(30);
    TemporaryStore fixture;
    // Two calls already in the store are enough for new codes, although the old ones, 101 to 130,
    // would not clash with Cod 1 and 2.
    CapturedCalls(*fixture.store).storeCaptured({sampleCall("1"), sampleCall("2")}, {}, "pc1");
    const ParadoxImportResult result = importParadoxFolder(*fixture.store, old.folder.path());
    QVERIFY(!result.keptCods);
    QVERIFY(result.summary().contains("códigos (Cod) novos"));
    const QList<CallRow> stored = storedCalls(*fixture.store);
    QCOMPARE(stored.size(), 32);
    // The first two rows are the captured calls. Old call i becomes Cod 3 + i, up to 32, and the
    // extension shows that the old order was kept.
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(stored[i + 2].cod, 3 + i);
        QCOMPARE(stored[i + 2].ramal, old.calls[i].ramal);
    }
}

void TestParadoxImport::badFoldersChangeNothing_data()
{
    // A key that badFoldersChangeNothing() turns into an actual change to the folder; the reason
    // is a piece of the message expected for it.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no folder") << "folder"
                               << "não existe";
    QTest::newRow("no users table") << "users"
                                    << "não tem a tabela Usuarios.DB";
    QTest::newRow("not a Paradox table") << "garbage"
                                         << "não é uma tabela Paradox";
    QTest::newRow("cut short") << "truncated"
                               << "Tbl_Simples.db: a tabela está cortada";
    QTest::newRow("header cut") << "header"
                                << "Tbl_Simples.db: a tabela está cortada: o arquivo tem 100 bytes";
    // Faults pxlib finds on opening the table and prints to standard error in English.
    QTest::newRow("header counts more records than the blocks hold")
        << "miscounted"
        << "Tbl_Simples.db: o cabeçalho diz 307 registros, e os blocos de dados têm 300 (a tabela "
           "está danificada";
    QTest::newRow("a data block without records")
        << "empty block"
        << "Tbl_Simples.db: o bloco de dados 1 não tem registros (a tabela está danificada";
}

void TestParadoxImport::badFoldersChangeNothing()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    OldInstallation old;
    const QString calls = old.folder.filePath(QStringLiteral("Tbl_Simples.db"));
    QString folder = old.folder.path();
    if (damage == "folder")
        folder += QStringLiteral("/nao-existe");
    else if (damage == "users")
        QFile::remove(old.folder.filePath(QStringLiteral("USUARIOS.DB")));
    else if (damage == "garbage" || damage == "truncated" || damage == "header") {
        QFile file(calls);
        // ReadWrite keeps the contents, so resize() cuts a real table; the garbage overwrites its
        // first 4096 bytes, header included.
        file.open(QIODevice::ReadWrite);
        if (damage == "garbage")
            file.write(QByteArray(4096, 'x'));
        else
            file.resize(damage == "header" ? 100 : file.size() / 2);
    } else if (damage == "miscounted" || damage == "empty block") {
        QFile file(calls);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray head = file.read(16);
        // Reads a 16-bit number stored low byte first: bytes 33 01 give 0x33 + 0x01 * 256 = 307.
        // The uchar casts keep bytes above 0x7F from turning negative.
        auto word = [&](int at) { return int(uchar(head[at])) | int(uchar(head[at + 1])) << 8; };
        if (damage == "miscounted") {
            // Overwrites the record count in the header, while the blocks still hold 300 records.
            file.seek(6);
            file.write(QByteArray("\x33\x01\x00\x00", 4)); // 307
        } else {
            // The first block's size beyond its first record: one record less than none.
            file.seek(word(2) + (word(0x0E) - 1) * uchar(head[5]) * 1024 + 4);
            // The size field holds the offset of the last record, so 0 means one record and minus
            // one record length means none. A record of 100 bytes gives 0xFF9C, written as 9C FF.
            const auto empty = quint16(-word(0));
            const char bytes[] = {char(empty & 0xFF), char(empty >> 8)};
            file.write(bytes, 2);
        }
    }
    TemporaryStore fixture;
    try {
        importParadoxFolder(*fixture.store, folder);
        QFAIL("the folder was imported");
    } catch (const Failure &error) {
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
    QCOMPARE(CallList(*fixture.store).countCalls(), 0);
    // In the cases that damage just the calls table the users table is still good, so users left
    // here would mean a half-done import.
    QCOMPARE(Directory(*fixture.store, Directory::Kind::Users).entries().size(), 0);
}

QTEST_GUILESS_MAIN(TestParadoxImport)
#include "tst_paradoximport.moc"
