#include "common/failure.h"
#include "store/audittrail.h"
#include "store/portalusers.h"
#include "storefixture.h"

#include <QSqlError>
#include <QTest>

// The portal's people and its audit, in the store: passwords kept only as Argon2id hashes, each
// role's scope, and an audit whose changed or missing rows are found.
class TestPortal : public QObject
{
    Q_OBJECT
private slots:
    void peopleAndTheirPasswords();
    void refusedPeople_data();
    void refusedPeople();
    void auditChainFindsAChangedRow();
};

namespace {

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

    QSqlQuery kept(fixture.store->database());
    QVERIFY(kept.exec(QStringLiteral("SELECT Hash_Senha FROM Usuarios_Portal")) && kept.next());
    QVERIFY(kept.value(0).toString().startsWith(QStringLiteral("$argon2id$")));
    QVERIFY(!kept.value(0).toString().contains(QStringLiteral("senha forte")));

    QCOMPARE(users.authenticate(QStringLiteral("carla"), "senha forte 1")->login,
             QStringLiteral("carla"));
    QVERIFY(!users.authenticate(QStringLiteral("carla"), "senha forte 2"));
    QVERIFY(!users.authenticate(QStringLiteral("ninguem"), "senha forte 1"));

    PortalUser admin;
    admin.login = QStringLiteral("admin");
    admin.papel = PortalUser::Role::Administrador;
    users.add(admin, "outra");
    QVERIFY(!users.list().first().scope()); // an administrator sees every call
    QVERIFY(users.remove(QStringLiteral("carla")));
    QVERIFY(!users.remove(QStringLiteral("carla")));
    QCOMPARE(users.list().size(), 1);
}

void TestPortal::refusedPeople_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("role");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("said");
    const int gestor = int(PortalUser::Role::Gestor);
    const int usuario = int(PortalUser::Role::Usuario);
    QTest::newRow("login taken") << "carla" << gestor << QByteArray("x") << "já existe";
    QTest::newRow("login with a quote") << "x' OR '1" << gestor << QByteArray("x") << "não serve";
    QTest::newRow("login ending in a line break") << "carla\n"
                                                  << gestor << QByteArray("x") << "não serve";
    QTest::newRow("a login of a book") << QString(120000, u'a') << gestor << QByteArray("x")
                                       << "...\" (120000 caracteres) não serve";
    QTest::newRow("empty password") << "bia" << gestor << QByteArray() << "a senha está vazia";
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
    users.add(manager(), "senha");
    PortalUser user = manager();
    user.login = login;
    user.papel = PortalUser::Role(role);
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
    for (const QString &statement : around)
        QVERIFY2(change.exec(statement), qPrintable(change.lastError().text()));
    QVERIFY(
        change.exec(QStringLiteral("UPDATE Auditoria SET Detalhes = 'linhas=0' WHERE Cod = 2")));
    auto broken = audit.firstBroken();
    QVERIFY(broken);
    QCOMPARE(broken->cod, 2);
    QCOMPARE(broken->why, QStringLiteral("foi alterada depois de gravada"));

    QVERIFY(change.exec(QStringLiteral("DELETE FROM Auditoria WHERE Cod = 2")));
    broken = audit.firstBroken();
    QVERIFY(broken);
    QCOMPARE(broken->cod, 3);
    QCOMPARE(broken->why, QStringLiteral("não segue a linha antes dela"));
}

QTEST_GUILESS_MAIN(TestPortal)
#include "tst_portal.moc"
