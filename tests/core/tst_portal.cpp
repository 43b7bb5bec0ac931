/*
 * Runs the portal's user list and audit trail against a real database and checks what they keep,
 * refuse and report. Every test builds its own TemporaryStore, so row numbers start at 1 and can
 * be written into the expected texts. The audit tests share one path: rows are recorded through
 * AuditTrail, the table or the anchor file is then altered behind its back, and firstBroken() or
 * verify() has to tell what happened. firstBroken() looks at the chain of hashes inside the table
 * alone, while verify() also holds the table against the anchor file named in the store's
 * configuration. Tampering needs the triggers out of the way first, because the store refuses
 * changes to audit rows.
 */
#include "common/failure.h"
#include "store/audittrail.h"
#include "store/portalusers.h"
#include "store/storeschema.h"
#include "storefixture.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QTest>

// The portal's people and its audit, in the store: passwords kept only as Argon2id hashes, each
// role's scope, and an audit whose changed or missing rows are found.
class TestPortal : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the private slots in the order they are declared. A slot whose name ends in
    // _data is not a test itself: it fills the table of rows with which the slot of the same name
    // is run, once per row.
    void peopleAndTheirPasswords();
    void refusedPeople_data();
    void refusedPeople();
    void auditChainFindsAChangedRow();
    void auditAnchorFindsWhatTheChainCannot_data();
    void auditAnchorFindsWhatTheChainCannot();
    void auditAnchorOfAnExistingStore();
    void markOfARowNeverStored_data();
    void markOfARowNeverStored();
    void emptyingTheAuditRefusedFromVersion17On();
    void rowsOfAnotherAnchorAreNoBreak();
    void rowTheAnchorCannotTakeIsNotKept();
};

namespace {

// The values are chosen to be awkward: the name holds markup and one sector holds a comma. If the
// sectors were joined with commas and split again, the two would come back as three. Other tests
// start from this user and change only what they need.
PortalUser manager()
{
    PortalUser user;
    user.login = QStringLiteral("carla");
    user.nome = QStringLiteral("Carla <b>Vendas</b>");
    user.papel = PortalUser::Role::Gestor;
    user.setores = {QStringLiteral("Vendas"), QStringLiteral("Pós-venda, sul")};
    return user;
}

} // namespace

void TestPortal::peopleAndTheirPasswords()
{
    TemporaryStore fixture;
    PortalUsers users(*fixture.store);
    users.add(manager(), "senha forte 1");
    const QList<PortalUser> listed = users.list();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().nome, manager().nome);
    QCOMPARE(listed.first().setores, manager().setores);
    QCOMPARE(listed.first().scope()->setores, manager().setores);

    // Reads the column directly, because PortalUser gives no view of what was stored. The prefix
    // shows the kind of hash, and the second check that no part of the password's text went along
    // with it.
    QSqlQuery kept(fixture.store->database());
    QVERIFY(kept.exec(QStringLiteral("SELECT Hash_Senha FROM Usuarios_Portal")) && kept.next());
    QVERIFY(kept.value(0).toString().startsWith(QStringLiteral("$argon2id$")));
    QVERIFY(!kept.value(0).toString().contains(QStringLiteral("senha forte")));

    QCOMPARE(users.authenticate(QStringLiteral("carla"), "senha forte 1")->login,
             QStringLiteral("carla"));
    // A wrong password and an unknown login both give an empty result rather than an exception, so
    // a caller has to test the result before using it.
    QVERIFY(!users.authenticate(QStringLiteral("carla"), "senha forte 2"));
    QVERIFY(!users.authenticate(QStringLiteral("ninguem"), "senha forte 1"));

    PortalUser admin;
    admin.login = QStringLiteral("admin");
    admin.papel = PortalUser::Role::Administrador;
    users.add(admin, "outra");
    // The administrator was added second but is expected first, so list() does not go by order of
    // insertion. Were carla first, her scope would be set and this check would fail.
    QVERIFY(!users.list().first().scope()); // an administrator sees every call
    QVERIFY(users.remove(QStringLiteral("carla")));
    // Removing a login that is no longer there is not an error: remove() answers false.
    QVERIFY(!users.remove(QStringLiteral("carla")));
    QCOMPARE(users.list().size(), 1);
}

void TestPortal::refusedPeople_data()
{
    QTest::addColumn<QString>("login");
    // The role travels as an int and is cast back to PortalUser::Role in refusedPeople().
    QTest::addColumn<int>("role");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("said");
    const int gestor = int(PortalUser::Role::Gestor);
    const int usuario = int(PortalUser::Role::Usuario);
    QTest::newRow("login taken") << "carla" << gestor << QByteArray("x") << "já existe";
    QTest::newRow("login with a quote") << "x' OR '1" << gestor << QByteArray("x") << "não serve";
    // In many regular expressions "$" also matches just before a final line break, so a check
    // written that way would let this login pass as "carla".
    QTest::newRow("login ending in a line break") << "carla\n"
                                                  << gestor << QByteArray("x") << "não serve";
    // The refusal may quote only a shortened login followed by its full length. refusedPeople()
    // also requires the whole message to stay under 1000 characters, which a login quoted in full
    // would break.
    QTest::newRow("a login of a book") << QString(120000, u'a') << gestor << QByteArray("x")
                                       << "...\" (120000 caracteres) não serve";
    QTest::newRow("empty password") << "bia" << gestor << QByteArray() << "a senha está vazia";
    // The role here is Usuario, and refusedPeople() gives a sector only to a Gestor. This user is
    // therefore left with nothing to see, which is the reason for the refusal.
    QTest::newRow("manager of nothing")
        << "bia" << usuario << QByteArray("x") << "um usuário vê os ramais e códigos dados";
}

void TestPortal::refusedPeople()
{
    QFETCH(QString, login);
    QFETCH(int, role);
    QFETCH(QByteArray, password);
    QFETCH(QString, said);
    TemporaryStore fixture;
    PortalUsers users(*fixture.store);
    // Puts "carla" in the store first, so that the row "login taken" has something to collide
    // with.
    users.add(manager(), "senha");
    PortalUser user = manager();
    user.login = login;
    user.papel = PortalUser::Role(role);
    // A Gestor gets one valid sector, so that the rows about logins and passwords are refused for
    // that fault and not for a missing sector.
    user.setores.clear();
    if (user.papel == PortalUser::Role::Gestor)
        user.setores = {QStringLiteral("Vendas")};
    try {
        users.add(user, password);
        QFAIL("added");
    } catch (const Failure &error) {
        QVERIFY2(error.message().contains(said), qPrintable(error.message().left(1000)));
        QVERIFY(error.message().size() < 1000);
    }
    // Only the user added at the start may remain: a refused add() leaves nothing behind.
    QCOMPARE(users.list().size(), 1);
}

void TestPortal::auditChainFindsAChangedRow()
{
    TemporaryStore fixture;
    AuditTrail audit(*fixture.store);
    for (const char *action : {"entrada", "pagina", "exportacao", "saida"})
        audit.record({QStringLiteral("carla"), QStringLiteral("10.0.0.7"),
                      QString::fromLatin1(action), QStringLiteral("setor=Vendas; linhas=3")});
    QVERIFY(!audit.firstBroken());
    // No row may lack its moment, and none may carry its own hash as the hash of the row before
    // it.
    QSqlQuery moments(fixture.store->database());
    QVERIFY(moments.exec(QStringLiteral("SELECT COUNT(*) FROM Auditoria WHERE Momento IS NULL OR "
                                        "Hash_Anterior = Hash")) &&
            moments.next());
    QCOMPARE(moments.value(0).toInt(), 0);

    QSqlQuery change(fixture.store->database());
    // The store itself refuses to change a row.
    QVERIFY(
        !change.exec(QStringLiteral("UPDATE Auditoria SET Detalhes = 'linhas=0' WHERE Cod = 2")));
    QVERIFY(!change.exec(QStringLiteral("DELETE FROM Auditoria WHERE Cod = 3")));
    // Someone with the database's keys goes around it.
    const QStringList around =
        testingPostgres()
            ? QStringList{QStringLiteral("ALTER TABLE Auditoria DISABLE TRIGGER Auditoria_Fixa")}
            : QStringList{QStringLiteral("DROP TRIGGER Auditoria_Fixa_UPDATE"),
                          QStringLiteral("DROP TRIGGER Auditoria_Fixa_DELETE")};
    // PostgreSQL has one trigger for both operations, which can be switched off; the other
    // database has one for UPDATE and one for DELETE, which are dropped.
    for (const QString &statement : around)
        QVERIFY2(change.exec(statement), qPrintable(change.lastError().text()));
    QVERIFY(
        change.exec(QStringLiteral("UPDATE Auditoria SET Detalhes = 'linhas=0' WHERE Cod = 2")));
    // Row 2 now says "linhas=0" but still carries the hash made from "setor=Vendas; linhas=3", so
    // it is the row itself that is reported.
    auto broken = audit.firstBroken();
    QVERIFY(broken);
    QCOMPARE(broken->cod, 2);
    QCOMPARE(broken->why, QStringLiteral("foi alterada depois de gravada"));

    // With row 2 gone, row 3 still names the hash of row 2 as the one before it, but the row now
    // before it is row 1. The break is therefore reported at row 3, the first row after the gap.
    QVERIFY(change.exec(QStringLiteral("DELETE FROM Auditoria WHERE Cod = 2")));
    broken = audit.firstBroken();
    QVERIFY(broken);
    QCOMPARE(broken->cod, 3);
    QCOMPARE(broken->why, QStringLiteral("não segue a linha antes dela"));
}

namespace {

// Makes a new AuditTrail for each row, so the chain has to go on from what the store holds and not
// from anything an object remembers. With zero rows it writes nothing, which the data rows that
// rebuild nothing rely on.
void recordAudit(CallStore &store, int rows)
{
    for (int row = 0; row < rows; ++row)
        AuditTrail(store).record({QStringLiteral("carla"), QStringLiteral("10.0.0.7"),
                                  QStringLiteral("pagina"), QStringLiteral("linhas=%1").arg(row)});
}

// Lets statements of someone with the database's keys past the store's own refusals.
void goAroundTheTriggers(CallStore &store)
{
    QSqlQuery change(store.database());
    const QStringList around =
        testingPostgres()
            ? QStringList{QStringLiteral("ALTER TABLE Auditoria DISABLE TRIGGER USER")}
            : QStringList{QStringLiteral("DROP TRIGGER Auditoria_Fixa_UPDATE"),
                          QStringLiteral("DROP TRIGGER Auditoria_Fixa_DELETE")};
    for (const QString &statement : around)
        QVERIFY2(change.exec(statement), qPrintable(change.lastError().text()));
}

} // namespace

// Rows taken off the end, an emptied table and a chain built anew each leave a chain that holds;
// the head kept outside the store is what tells.
void TestPortal::auditAnchorFindsWhatTheChainCannot_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("rebuiltRows"); // written again afterwards, with no anchor
    // The beginning of the verdict's text; the test compares with startsWith().
    QTest::addColumn<QString>("said");
    QTest::newRow("the last row deleted")
        << "DELETE FROM Auditoria WHERE Cod = 8" << 0
        << "A auditoria está quebrada: falta a linha 8, a última (a tabela tem 7 linhas e termina "
           "na linha 7; a âncora registra 8 linhas, até a linha 8).";
    QTest::newRow("the last five rows deleted")
        << "DELETE FROM Auditoria WHERE Cod > 3" << 0
        << "A auditoria está quebrada: faltam as linhas 4 a 8, as últimas (a tabela tem 3 linhas e "
           "termina na linha 3; a âncora registra 8 linhas, até a linha 8).";
    QTest::newRow("the table emptied")
        << "DELETE FROM Auditoria" << 0
        << "A auditoria está quebrada: a tabela Auditoria está vazia, mas a âncora registra 8 "
           "linhas, até a linha 8.";
    // Eight rows are written again so that the count and the last row number agree with the
    // anchor. Only the hash of row 8 is left to tell the new chain from the old one.
    QTest::newRow("the chain built anew")
        << "DELETE FROM Auditoria" << 8
        << "A auditoria está quebrada: a corrente foi refeita: a linha 8 não tem o hash que a "
           "âncora registrou";
    QTest::newRow("nothing done") << QString() << 0 << "A auditoria está inteira.";
}

void TestPortal::auditAnchorFindsWhatTheChainCannot()
{
    QFETCH(QString, statement);
    QFETCH(int, rebuiltRows);
    QFETCH(QString, said);
    TemporaryStore fixture;
    recordAudit(*fixture.store, 8);
    // The audit must be whole before the change, so that the verdict further down can only come
    // from the change.
    QVERIFY(AuditTrail(*fixture.store).verify().whole);
    if (!statement.isEmpty()) {
        goAroundTheTriggers(*fixture.store);
        QSqlQuery change(fixture.store->database());
        QVERIFY2(change.exec(statement), qPrintable(change.lastError().text()));
    }
    // The same store opened with an empty anchor path: rows written through it extend the chain
    // but leave no mark in the anchor file.
    StoreConfig unanchored = fixture.config;
    unanchored.auditAnchor.clear();
    CallStore rebuilding(unanchored, uniqueName("rebuild"));
    recordAudit(rebuilding, rebuiltRows);

    // Holds for all the data rows. Rows cut from the end leave the others each following its
    // predecessor, an empty table has no link to break, and a rebuilt chain agrees with itself.
    QVERIFY(!AuditTrail(*fixture.store).firstBroken()); // the chain alone finds it whole
    const AuditTrail::Verdict verdict = AuditTrail(*fixture.store).verify();
    QVERIFY2(verdict.said.startsWith(said), qPrintable(verdict.said));
    QCOMPARE(verdict.whole, statement.isEmpty());
}

// A store audited before it had an anchor: the anchor begins at the next row, and says so.
void TestPortal::auditAnchorOfAnExistingStore()
{
    TemporaryStore fixture;
    StoreConfig unanchored = fixture.config;
    unanchored.auditAnchor.clear();
    CallStore before(unanchored, uniqueName("before"));
    recordAudit(before, 3);
    // Rows 1 to 3 were written without an anchor. The fixture's own configuration names one that
    // has not begun yet, and that alone must not count as a break.
    AuditTrail::Verdict verdict = AuditTrail(*fixture.store).verify();
    QVERIFY(verdict.whole);
    QVERIFY2(verdict.said.contains(QStringLiteral("ainda não há âncora")) &&
                 verdict.said.contains(QStringLiteral("começa na próxima linha gravada")),
             qPrintable(verdict.said));

    recordAudit(*fixture.store, 2);
    verdict = AuditTrail(*fixture.store).verify();
    QCOMPARE(verdict.said, QStringLiteral("A auditoria está inteira. A âncora começa na linha 4: "
                                          "as anteriores só a corrente confere."));
    QFile anchor(fixture.config.auditAnchor);
    QVERIFY(anchor.open(QIODevice::ReadOnly));
    // Rows 4 and 5 give two lines each, and the line break after the last adds an empty piece: 2 x
    // 2 + 1 = 5. Indexes 2 and 3 are thus the mark of row 5 and its word. The mark's total counts
    // the rows of the table, which is why it says 5 although the anchor has only two marks.
    const QList<QByteArray> lines = anchor.readAll().split('\n');
    QCOMPARE(lines.size(), 5); // each mark, then the word that its row was stored
    QVERIFY2(lines[2].startsWith("linha=5 total=5 hash="), lines[2].constData());
    QCOMPARE(lines[3], "gravada linha=5");
    // Taking the owner's read and write bits away must leave nothing, so neither the group nor
    // others may have any access to the file.
    QCOMPARE(anchor.permissions() &
                 ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());

    // Someone takes the first anchored row's successor off the end: found, although the rows
    // before the anchor are not its to vouch for.
    goAroundTheTriggers(*fixture.store);
    QSqlQuery change(fixture.store->database());
    QVERIFY(change.exec(QStringLiteral("DELETE FROM Auditoria WHERE Cod = 5")));
    verdict = AuditTrail(*fixture.store).verify();
    QVERIFY(!verdict.whole);
    QVERIFY2(verdict.said.contains(QStringLiteral("falta a linha 5, a última")),
             qPrintable(verdict.said));
}

// A kill between a row's mark and the store's commit leaves a mark whose row never was: the
// audit is whole, and says so. An anchor of an older version has no word of stored rows: its last
// mark is held to as before.
void TestPortal::markOfARowNeverStored_data()
{
    QTest::addColumn<bool>("olderAnchor");
    QTest::addColumn<int>("killedBeforeCommit"); // times
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("said");
    QTest::newRow("killed before the commit")
        << false << 1 << QString()
        << "A auditoria está inteira. A marca da linha 9 na âncora é de uma gravação "
           "interrompida antes de chegar ao banco.";
    // The two marks are for the same row 9 with different hashes, as when a second attempt is also
    // cut short. The verdict must be the same as for one.
    QTest::newRow("killed before the commit, twice")
        << false << 2 << QString()
        << "A auditoria está inteira. A marca da linha 9 na âncora é de uma gravação "
           "interrompida antes de chegar ao banco.";
    // The leftover mark of row 9 must not hide a real loss: row 8 has its word of being stored, so
    // its absence is still a break.
    QTest::newRow("killed before the commit, then the last stored row taken away")
        << false << 1 << "DELETE FROM Auditoria WHERE Cod = 8"
        << "A auditoria está quebrada: falta a linha 8, a última";
    QTest::newRow("older anchor, nothing done")
        << true << 0 << QString() << "A auditoria está inteira.";
    QTest::newRow("older anchor, the last row taken away")
        << true << 0 << "DELETE FROM Auditoria WHERE Cod = 8"
        << "A auditoria está quebrada: falta a linha 8, a última";
}

void TestPortal::markOfARowNeverStored()
{
    QFETCH(bool, olderAnchor);
    QFETCH(int, killedBeforeCommit);
    QFETCH(QString, statement);
    QFETCH(QString, said);
    TemporaryStore fixture;
    recordAudit(*fixture.store, 8);
    QFile file(fixture.config.auditAnchor);
    if (olderAnchor) {
        // Turns the file into an older anchor by keeping only the marks. Lines such as "gravada
        // linha=8" begin with another word and fall out, as does the empty piece after the last
        // line break. split() takes the line breaks away, so each kept line gets its own back.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray marks;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("linha="))
                marks += line + '\n';
        }
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(marks);
        file.close();
    }
    AuditAnchor anchor(fixture.config.auditAnchor);
    // Writes the mark alone, without a row in the store or the word that it was stored, which is
    // the state a kill leaves. The hash is 64 times "a" for the first and 64 times "b" for the
    // second.
    for (int kill = 0; kill < killedBeforeCommit; ++kill)
        anchor.append({9, 9, QString(64, QChar(u'a' + kill))});
    if (!statement.isEmpty()) {
        goAroundTheTriggers(*fixture.store);
        QSqlQuery change(fixture.store->database());
        QVERIFY2(change.exec(statement), qPrintable(change.lastError().text()));
    }
    AuditTrail::Verdict verdict = AuditTrail(*fixture.store).verify();
    QVERIFY2(verdict.said.startsWith(said), qPrintable(verdict.said));
    QCOMPARE(verdict.whole, !said.contains(QStringLiteral("quebrada")));
    // What follows is about recording after a whole verdict, so the broken cases end here.
    if (!verdict.whole)
        return;

    // The next row goes on from the store's own head.
    recordAudit(*fixture.store, 1);
    verdict = AuditTrail(*fixture.store).verify();
    QCOMPARE(verdict.said, QStringLiteral("A auditoria está inteira."));
    // The anchor object was made before this row was recorded, so last() and tail() have to read
    // the file when called. An older anchor too gains the word of a stored row from here on.
    QCOMPARE(anchor.last()->count, 9);
    QVERIFY(anchor.tail().last().stored);
}

// PostgreSQL's TRUNCATE fires no row trigger: the store refuses it for the whole statement, in a
// store made now and in one of version 17 that this version opens.
void TestPortal::emptyingTheAuditRefusedFromVersion17On()
{
    TemporaryStore fixture;
    recordAudit(*fixture.store, 2);
    QSqlQuery old(fixture.store->database());
    if (testingPostgres()) {
        QSqlQuery truncate(fixture.store->database());
        QVERIFY(!truncate.exec(QStringLiteral("TRUNCATE Auditoria")));
        // A store made now already has this trigger. It is dropped so that the later refusal can
        // only come from the trigger being put back when the store is opened.
        QVERIFY(old.exec(QStringLiteral("DROP TRIGGER Auditoria_Inteira ON Auditoria")));
    }
    QVERIFY(dropColumnsAfter18(old));
    // The recorded version is set back while the connection is still open; close() and open() then
    // make the store go through its upgrade from 17.
    QVERIFY(old.exec(QStringLiteral("UPDATE Versao_Esquema SET Versao = 17")));
    fixture.store->close();

    fixture.store->open();
    QSqlQuery check(fixture.store->database());
    QVERIFY(check.exec(QStringLiteral("SELECT MAX(Versao) FROM Versao_Esquema")) && check.next());
    QCOMPARE(check.value(0).toInt(), StoreSchema::kVersion);
    if (testingPostgres()) {
        QSqlQuery truncate(fixture.store->database());
        QVERIFY(!truncate.exec(QStringLiteral("TRUNCATE Auditoria")));
        // The text is checked because TRUNCATE could fail for some other reason; these words show
        // that the audit's own guard refused it.
        QVERIFY2(truncate.lastError().text().contains(QStringLiteral("só recebe linhas novas")),
                 qPrintable(truncate.lastError().text()));
    }
    // The upgrade must keep both rows, and keep them such that their hashes and the anchor still
    // agree.
    QVERIFY(check.exec(QStringLiteral("SELECT COUNT(*) FROM Auditoria")) && check.next());
    QCOMPARE(check.value(0).toInt(), 2);
    QVERIFY(AuditTrail(*fixture.store).verify().whole);
}

// The portal's service and an operator at the command line each keep their own anchor: rows the
// other wrote after this anchor's last are said, not taken for a break, and this anchor goes on.
void TestPortal::rowsOfAnotherAnchorAreNoBreak()
{
    TemporaryStore fixture;
    recordAudit(*fixture.store, 3);
    // Both configurations lead to the same store and differ only in the anchor file. Rows 1 to 3
    // are marked in the first anchor, rows 4 and 5 in the operator's.
    StoreConfig operatorAt = fixture.config;
    operatorAt.auditAnchor = fixture.folder.filePath(QStringLiteral("operador/auditoria.ancora"));
    CallStore other(operatorAt, uniqueName("operator"));
    recordAudit(other, 2);
    AuditTrail::Verdict verdict = AuditTrail(*fixture.store).verify();
    QVERIFY2(verdict.whole, qPrintable(verdict.said));
    QVERIFY2(verdict.said.contains(QStringLiteral("As linhas 4 a 5 não estão nesta âncora")),
             qPrintable(verdict.said));
    QVERIFY2(AuditTrail(other).verify().whole, qPrintable(AuditTrail(other).verify().said));

    // Row 6 follows row 5, which this anchor never saw. Its mark still records 6 rows, because the
    // count is that of the table and not of the marks in this file.
    recordAudit(*fixture.store, 1);
    verdict = AuditTrail(*fixture.store).verify();
    QCOMPARE(verdict.said, QStringLiteral("A auditoria está inteira."));
    QCOMPARE(AuditAnchor(fixture.config.auditAnchor).last()->count, 6);
}

// A row whose mark cannot be written would leave the anchor behind the store: it is not kept, and
// the operator is told why.
void TestPortal::rowTheAnchorCannotTakeIsNotKept()
{
    TemporaryStore fixture;
    recordAudit(*fixture.store, 2);
    PortalUsers users(*fixture.store);
    PortalUser kept = manager();
    kept.login = QStringLiteral("fica");
    // Adding a user this way also writes an audit row, so the table now has 3 rows: the 2 above
    // and this one. The later checks expect exactly that number.
    users.addAudited(kept, "senha dela", QStringLiteral("operador"));
    QFile::remove(fixture.config.auditAnchor);
    // A folder cannot be opened for writing as a file, whoever runs the test, whereas a file
    // without write permission would not stop root.
    QVERIFY(QDir().mkpath(fixture.config.auditAnchor)); // a folder where the file should be
    try {
        recordAudit(*fixture.store, 1);
        QFAIL("recorded");
    } catch (const Failure &error) {
        QVERIFY2(error.message().contains(
                     QStringLiteral("âncora da auditoria %1: ").arg(fixture.config.auditAnchor)),
                 qPrintable(error.message()));
    }
    // Still 3: the row whose mark failed was not left in the table.
    QCOMPARE(AuditTrail(*fixture.store).latest(10).size(), 3);
    // A change to the portal's users is kept only with its row: neither is.
    PortalUser added = manager();
    added.login = QStringLiteral("nova");
    QVERIFY_THROWS_EXCEPTION(Failure,
                             users.addAudited(added, "senha dela", QStringLiteral("operador")));
    QVERIFY_THROWS_EXCEPTION(Failure, users.removeAudited(kept.login, QStringLiteral("operador")));
    QStringList logins;
    for (const PortalUser &user : users.list())
        logins << user.login;
    // "nova" was not added and "fica" was not removed, so both changes were undone together with
    // their audit rows.
    QCOMPARE(logins, QStringList{kept.login});
    QCOMPARE(AuditTrail(*fixture.store).latest(10).size(), 3);
}

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include has to
// follow because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPortal)
#include "tst_portal.moc"
