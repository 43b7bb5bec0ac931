/*
 * Checks a Directory of users or extensions against a temporary store, first row by row and then
 * through CSV files read by importDirectoryFile() and written by exportDirectoryFile(). Refusals
 * arrive as a Failure whose message the operator reads, so the tests compare its text and then
 * look at what is left in the store or on the disk. Each test builds its own store, so none
 * depends on what another stored.
 */
#include "common/failure.h"
#include "filefixture.h"
#include "files/directoryfile.h"
#include "fulldisk.h"
#include "storefixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Users and extensions kept in the program: the rules for a row, and spreadsheet files in and
// out, all or nothing.
class TestDirectory : public QObject
{
    Q_OBJECT
private slots:
    void addChangeRemove();
    void refusals_data();
    void refusals();
    void search();
    void importAddsAndUpdates();
    void badFileChangesNothing_data();
    void badFileChangesNothing();
    void exportReadsBack();
    void exportOntoAFullDiskIsNotMade_data();
    void exportOntoAFullDiskIsNotMade();
};

// The entry column of refusals_data() and its QFETCH pass through Qt's meta-type system. The macro
// specializes a Qt template, so it has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(DirectoryEntry)

namespace {

QString writeFile(const QTemporaryDir &folder, const QByteArray &bytes)
{
    return writeFileIn(folder, QStringLiteral("lista.csv"), bytes);
}

} // namespace

void TestDirectory::addChangeRemove()
{
    TemporaryStore fixture;
    Directory users(*fixture.store, Directory::Kind::Users);
    users.add({"0042", "Maria", "Compras"});
    users.add({"0007", "José", "Vendas"});
    // A change may replace the code itself: the first argument finds the entry, the second holds
    // its new values.
    users.change("0042", {"0043", "Maria Silva", "Compras"});
    // Entries come back in order of code, not in the order they were added.
    QCOMPARE(users.entries(), (QList<DirectoryEntry>{{"0007", "José", "Vendas"},
                                                     {"0043", "Maria Silva", "Compras"}}));
    users.remove("0007");
    QCOMPARE(users.entries().size(), 1);

    Directory extensions(*fixture.store, Directory::Kind::Extensions);
    extensions.add({"2001", "Recepção", "Administração"});
    QCOMPARE(extensions.entries().constFirst().nome, "Recepção");
    // Both kinds live in one store but stay apart: adding an extension leaves the single user
    // alone.
    QCOMPARE(users.entries().size(), 1);
}

void TestDirectory::refusals_data()
{
    QTest::addColumn<DirectoryEntry>("entry");
    QTest::addColumn<QString>("reason");
    // A code of spaces alone counts as missing.
    QTest::newRow("empty code") << DirectoryEntry{"  ", "Ana", ""} << "falta o código do usuário";
    QTest::newRow("duplicate") << DirectoryEntry{"0042", "Outra", ""} << "já existe \"0042\"";
    // The limit is 20 characters, so 21 is the shortest name refused.
    QTest::newRow("long name") << DirectoryEntry{"0050", QString(21, u'x'), ""}
                               << "tem mais de 20 caracteres";
    // Quoted by its start: a message of megabytes would drown the operator.
    QTest::newRow("a name of ten megabytes")
        << DirectoryEntry{"0051", QString(10'000'000, u'y'), ""}
        << QStringLiteral("o nome \"%1...\" (10000000 caracteres) tem mais de 20 caracteres")
               .arg(QString(40, u'y'));
}

void TestDirectory::refusals()
{
    QFETCH(DirectoryEntry, entry);
    QFETCH(QString, reason);
    TemporaryStore fixture;
    Directory users(*fixture.store, Directory::Kind::Users);
    users.add({"0042", "Maria", "Compras"});
    try {
        users.add(entry);
        // QFAIL records the failure and returns from the test, so the catch below does not hide a
        // missing exception.
        QFAIL("the entry was stored");
    } catch (const Failure &error) {
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
    // A change to another's code is refused the same way.
    users.add({"0001", "Rui", ""});
    QVERIFY_THROWS_EXCEPTION(Failure, users.change("0001", {"0042", "Rui", ""}));
    // Only 0042 and 0001 remain: neither the refused entry nor the refused change left a trace.
    QCOMPARE(users.entries().size(), 2);
}

void TestDirectory::search()
{
    TemporaryStore fixture;
    Directory users(*fixture.store, Directory::Kind::Users);
    users.importAll({{"0042", "Maria", "Compras"},
                     {"0007", "José", "Vendas"},
                     {"0100", "Ana", "compras_100%"}});
    auto codes = [&](const QString &text) {
        QStringList found;
        for (const DirectoryEntry &entry : users.entries(text))
            found << entry.code;
        return found;
    };
    // Case is ignored and the third value is searched too: "Compras" and "compras_100%" both
    // match.
    QCOMPARE(codes("compras"), (QStringList{"0042", "0100"}));
    QCOMPARE(codes("00"), (QStringList{"0007", "0042", "0100"}));
    QCOMPARE(codes("_100%"), QStringList{"0100"});
    // As an SQL wildcard this would match all three users. It has to be taken literally, which
    // leaves the one entry that contains a percent sign.
    QCOMPARE(codes("%"), QStringList{"0100"});
}

void TestDirectory::importAddsAndUpdates()
{
    TemporaryStore fixture;
    QTemporaryDir folder;
    Directory users(*fixture.store, Directory::Kind::Users);
    users.add({"0042", "Maria", "Compras"});
    const Directory::Counts counts = importDirectoryFile(
        users, writeFile(folder, "\xEF\xBB\xBFUsuario;Nome;Setor\r\n0042;Maria Souza;Compras\r\n"
                                 "0007;\"Jos\xC3\xA9; filho\";Vendas\r\n"));
    QCOMPARE(counts.added, 1);
    QCOMPARE(counts.updated, 1);
    QCOMPARE(users.entries(), (QList<DirectoryEntry>{{"0007", "José; filho", "Vendas"},
                                                     {"0042", "Maria Souza", "Compras"}}));
}

void TestDirectory::badFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong header") << QByteArray("Codigo;Nome;Setor\n1;A;B\n")
                                  << "a primeira linha deve ser \"Usuario;Nome;Setor\"";
    QTest::newRow("empty code on line 3")
        << QByteArray("Usuario;Nome;Setor\n1;A;B\n;C;D\n") << "linha 3: falta o código do usuário";
    QTest::newRow("twice in the file") << QByteArray("Usuario;Nome;Setor\n1;A;B\n1;C;D\n")
                                       << "linha 3: \"1\" já aparece na linha 2";
    QTest::newRow("too many columns")
        << QByteArray("Usuario;Nome;Setor\n1;A;B;X\n") << "linha 2: tem 4 colunas; são 3";
    QTest::newRow("header only") << QByteArray("Usuario;Nome;Setor\n")
                                 << "só tem a linha de títulos";
    QTest::newRow("open quote") << QByteArray("Usuario;Nome;Setor\n1;\"A;B\n")
                                << "linha 2: aspas abertas";
}

void TestDirectory::badFileChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    TemporaryStore fixture;
    QTemporaryDir folder;
    Directory users(*fixture.store, Directory::Kind::Users);
    // Several of the bad files have a valid row for code 1 before their fault. Importing even that
    // row would turn "Antes" into "A" and fail the last comparison.
    users.add({"1", "Antes", "X"});
    try {
        importDirectoryFile(users, writeFile(folder, bytes));
        QFAIL("the file was imported");
    } catch (const Failure &error) {
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        QVERIFY(error.message().contains("Nada foi importado"));
    }
    QCOMPARE(users.entries(), (QList<DirectoryEntry>{{"1", "Antes", "X"}}));
}

void TestDirectory::exportReadsBack()
{
    TemporaryStore fixture;
    QTemporaryDir folder;
    Directory extensions(*fixture.store, Directory::Kind::Extensions);
    // Accents, quotes and a semicolon inside the values test both the encoding and the quoting of
    // the exported file.
    extensions.importAll({{"2001", "Recepção", "Térreo"}, {"2002", "Sala \"B\"", "1º; andar"}});
    const QString path = folder.filePath(QStringLiteral("ramais.csv"));
    exportDirectoryFile(extensions, path, SpreadsheetEncoding::Windows1252);
    const QList<DirectoryEntry> before = extensions.entries();
    // With the store emptied, both rows must come back as added, and from the file alone. The
    // import is not told that the encoding is Windows-1252.
    extensions.remove("2001");
    extensions.remove("2002");
    QCOMPARE(importDirectoryFile(extensions, path).added, 2);
    QCOMPARE(extensions.entries(), before);
}

void TestDirectory::exportOntoAFullDiskIsNotMade_data()
{
    QTest::addColumn<qint64>("room");
    QTest::newRow("no room") << qint64(0);
    QTest::newRow("room for a part") << qint64(8 * 1024);
}

// A disk that takes only part of the file leaves none, and the export says why.
void TestDirectory::exportOntoAFullDiskIsNotMade()
{
    QFETCH(qint64, room);
    TemporaryStore fixture;
    // Declared after the fixture, so it is destroyed before the temporary folder that contains it.
    const FullDisk disk(fixture.folder.filePath(QStringLiteral("cheio")));
    if (!disk.refused().isEmpty())
        QSKIP(qPrintable(disk.refused()));
    Directory extensions(*fixture.store, Directory::Kind::Extensions);
    QList<DirectoryEntry> entries;
    // Two thousand rows such as "1000;Ramal 1000;Setor 6", 23 characters each before the line end,
    // make some 46,000 bytes, far more than the 8 KiB of the larger case.
    for (int code = 1000; code < 3000; ++code)
        entries << DirectoryEntry{QString::number(code), QStringLiteral("Ramal %1").arg(code),
                                  QStringLiteral("Setor %1").arg(code % 7)};
    extensions.importAll(entries);
    disk.fill(room);
    const QString path = disk.filePath(QStringLiteral("ramais.csv"));
    try {
        exportDirectoryFile(extensions, path, SpreadsheetEncoding::Utf8WithBom);
        QFAIL("the export said it was made");
    } catch (const Failure &failure) {
        QVERIFY2(failure.message().contains(QStringLiteral("não há espaço livre")),
                 qPrintable(failure.message()));
    }
    // The list must be empty: a partial ramais.csv could be mistaken for a complete export.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestDirectory)
#include "tst_directory.moc"
