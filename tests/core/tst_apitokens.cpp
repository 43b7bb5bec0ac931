/*
 * Issues tokens through ApiTokens in a temporary store, then checks what the database holds, what
 * authenticate() answers and what the audit records. Each test function, and each row of a data
 * table, starts from a fresh store holding the people carla and davi, so tests cannot see one
 * another's tokens. The refusal tests first make a good token and then spoil one thing, so that
 * the refusal can only come from that thing. The last test takes a store back to schema version 18
 * and lets open() bring it up again.
 */
#include "common/failure.h"
#include "store/apitokens.h"
#include "store/audittrail.h"
#include "store/storeschema.h"
#include "storefixture.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QTest>

// The API's tokens in the store: shown once, kept as hashes, standing for their login's scope
// as it is now, refused when tampered with, expired or left without their login.
class TestApiTokens : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keptOnlyAsHashes();
    void refusedTokens_data();
    void refusedTokens();
    void refusedAdditions_data();
    void refusedAdditions();
    void tokensOfAStoreOfVersion18();

private:
    // Made in init() and destroyed in cleanup(), which Qt Test runs around every data row as well
    // as every test function.
    std::unique_ptr<TemporaryStore> m_fixture;
};

namespace {

const QString kByWhom = QStringLiteral("teste");

// The two people differ in kind, which lets a test tell whose scope a token carries: carla is
// limited by the sector Vendas, davi by the extension 2001.
void addPeople(CallStore &store)
{
    PortalUser carla;
    carla.login = QStringLiteral("carla");
    carla.papel = PortalUser::Role::Gestor;
    carla.setores = {QStringLiteral("Vendas")};
    PortalUsers(store).add(carla, "senha da carla");
    PortalUser davi;
    davi.login = QStringLiteral("davi");
    davi.papel = PortalUser::Role::Usuario;
    davi.ramais = {QStringLiteral("2001")};
    PortalUsers(store).add(davi, "senha do davi");
}

// Reads the first column of the first row. A query that fails or finds nothing gives "?", which
// cannot be mistaken for an expected count or version.
QString scalar(CallStore &store, const QString &sql)
{
    QSqlQuery query(store.database());
    return query.exec(sql) && query.next() ? query.value(0).toString() : QStringLiteral("?");
}

} // namespace

void TestApiTokens::init()
{
    m_fixture = std::make_unique<TemporaryStore>();
    m_fixture->store->open();
    addPeople(*m_fixture->store);
}

void TestApiTokens::cleanup()
{
    m_fixture.reset();
}

void TestApiTokens::keptOnlyAsHashes()
{
    CallStore &store = *m_fixture->store;
    ApiTokens tokens(store);
    const QByteArray token =
        tokens.addAudited(QStringLiteral("carla"), QStringLiteral("planilhas"), {}, kByWhom);
    QVERIFY(token.startsWith("blt_"));
    QCOMPARE(token.size(), ApiTokens::kLength);
    // A second token for the same login must differ from the first. It also makes two entries for
    // the audit count below.
    QVERIFY(tokens.addAudited(QStringLiteral("carla"), QStringLiteral("painel"), {}, kByWhom) !=
            token);

    // The public part finds the row; of the secret, only the whole token's hash is kept.
    QSqlQuery kept(store.database());
    QVERIFY(kept.exec(QStringLiteral("SELECT Seletor, Hash, Login, Nome FROM Tokens_Api WHERE "
                                     "Nome = 'planilhas'")) &&
            kept.next());
    // A token is laid out as four characters of prefix, sixteen of selector (offsets 4 to 19) and
    // the secret from offset 20. The selector is stored as it is.
    QCOMPARE(kept.value(0).toString().toLatin1(), token.mid(4, 16));
    // The digest covers the prefix and the selector too, not the secret alone, and is kept in
    // hexadecimal.
    QCOMPARE(kept.value(1).toString().toLatin1(),
             QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
    QCOMPARE(scalar(store, QStringLiteral("SELECT COUNT(*) FROM Auditoria WHERE Acao = 'token da "
                                          "api incluido'")),
             QStringLiteral("2"));
    QVERIFY(!scalar(store, QStringLiteral("SELECT Detalhes FROM Auditoria")).contains(u"blt_"));

    QList<ApiToken> listed = tokens.list();
    QCOMPARE(listed.size(), 2);
    // planilhas was added first yet is listed second, after painel, so indexes into list() do not
    // follow the order of addition.
    QCOMPARE(listed[1].nome, QStringLiteral("planilhas"));
    QVERIFY(!listed[1].ultimoUso.isValid());

    // One moment is fixed here so that the second use can be placed exactly one second after the
    // first.
    const QDateTime now = QDateTime::currentDateTime();
    const ApiTokens::Verdict verdict = tokens.authenticate(token, now);
    QVERIFY(verdict.holder);
    QCOMPARE(verdict.holder->user.login, QStringLiteral("carla"));
    QCOMPARE(verdict.holder->user.scope()->setores, QStringList{"Vendas"});
    QVERIFY(!verdict.holder->token.ultimoUso.isValid()); // this was its first use
    QVERIFY(tokens.list()[1].ultimoUso.isValid());
    // The verdict carries the token as it stood before the use being made, so only the second use
    // sees the first one's time.
    QVERIFY(tokens.authenticate(token, now.addSecs(1)).holder->token.ultimoUso.isValid());

    // Removal reports whether there was a token to remove: true the first time, false once the row
    // is gone. The same token value must then be refused.
    QVERIFY(tokens.removeAudited(QStringLiteral("carla"), QStringLiteral("planilhas"), kByWhom));
    QVERIFY(!tokens.removeAudited(QStringLiteral("carla"), QStringLiteral("planilhas"), kByWhom));
    QVERIFY(!tokens.authenticate(token, now).holder);
    QVERIFY(AuditTrail(store).verify().whole);
}

// A token of the wrong shape is Malformed, one of the right shape that matches nothing kept is
// Unknown. Only the expired token's verdict names the login; the others leave it empty. The enum
// travels as an int, so refusedTokens() casts before comparing.
void TestApiTokens::refusedTokens_data()
{
    QTest::addColumn<QString>("change"); // what is done to a good token or to the store
    QTest::addColumn<int>("refusal");
    QTest::addColumn<bool>("loginKnown");
    using R = ApiTokens::Refusal;
    QTest::newRow("secret changed") << "secret" << int(R::Unknown) << false;
    QTest::newRow("selector changed") << "selector" << int(R::Unknown) << false;
    QTest::newRow("cut short") << "short" << int(R::Malformed) << false;
    QTest::newRow("another prefix") << "prefix" << int(R::Malformed) << false;
    QTest::newRow("upper-case selector") << "upper" << int(R::Malformed) << false;
    QTest::newRow("a character outside base64url") << "plus" << int(R::Malformed) << false;
    QTest::newRow("its last day gone") << "expired" << int(R::Expired) << true;
    // The token itself is untouched here. It becomes Unknown because it leaves the store together
    // with its login.
    QTest::newRow("its login removed") << "login removed" << int(R::Unknown) << false;
}

void TestApiTokens::refusedTokens()
{
    QFETCH(QString, change);
    QFETCH(int, refusal);
    QFETCH(bool, loginKnown);
    CallStore &store = *m_fixture->store;
    ApiTokens tokens(store);
    const QDate today = QDate::currentDate();
    QByteArray token =
        tokens.addAudited(QStringLiteral("carla"), QStringLiteral("planilhas"), today, kByWhom);
    // The name planilhas is used again on purpose: a name has to be unique within one login, not
    // across logins.
    const QByteArray other =
        tokens.addAudited(QStringLiteral("davi"), QStringLiteral("planilhas"), {}, kByWhom);
    // Its last day still serves.
    QVERIFY(tokens.authenticate(token, QDateTime(today, QTime(23, 59))).holder);
    // The result always differs from the character given, 'a' becoming 'b' and all others 'a', and
    // it stays a lower-case letter. The token is therefore changed but still well formed, which
    // the Unknown rows need.
    auto flipped = [](char c) { return c == 'a' ? 'b' : 'a'; };
    // Index 4 is the selector's first character, while the last character and index 30 lie in the
    // secret. "expired" and "login removed" match no branch and leave the token whole.
    if (change == u"secret")
        token[token.size() - 1] = flipped(token.back());
    else if (change == u"selector")
        token[4] = flipped(token[4]);
    else if (change == u"short")
        token.chop(1);
    else if (change == u"prefix")
        token.replace(0, 4, "blx_");
    else if (change == u"upper")
        token = token.left(4) + token.mid(4, 16).toUpper() + token.mid(20);
    else if (change == u"plus")
        token[30] = '+';
    // Midnight at the start of the next day is the first moment past the last day; 23:59 of the
    // day itself was accepted above.
    const QDateTime now = change == u"expired" ? QDateTime(today.addDays(1), QTime(0, 0))
                                               : QDateTime::currentDateTime();
    if (change == u"login removed")
        QVERIFY(PortalUsers(store).remove(QStringLiteral("carla")));
    const ApiTokens::Verdict verdict = tokens.authenticate(token, now);
    QVERIFY(!verdict.holder);
    QCOMPARE(int(verdict.refusal), refusal);
    QCOMPARE(verdict.login, loginKnown ? QStringLiteral("carla") : QString());
    // Another login's token is none the worse.
    QCOMPARE(tokens.authenticate(other, now).holder->user.login, QStringLiteral("davi"));
    // Only davi's token is left, so removing a login takes its own tokens and no others.
    if (change == u"login removed")
        QCOMPARE(tokens.list().size(), 1);
}

void TestApiTokens::refusedAdditions_data()
{
    // The error column holds the whole message, compared exactly. A null date asks for no expiry.
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QDate>("expira");
    QTest::addColumn<QString>("error");
    QTest::newRow("no such login")
        << "ninguem"
        << "x" << QDate() << "não há usuário do portal com o login \"ninguem\"";
    // Two spaces, not an empty string: a name of blanks alone counts as no name.
    QTest::newRow("no name") << "carla"
                             << "  " << QDate() << "o token precisa de um nome: diga-o com --nome";
    QTest::newRow("a name taken") << "carla"
                                  << "planilhas" << QDate()
                                  << "carla já tem um token chamado \"planilhas\"";
    QTest::newRow("a day gone") << "carla"
                                << "x" << QDate::currentDate().addDays(-1)
                                << QStringLiteral("o dia de expiração %1 já passou")
                                       .arg(QDate::currentDate().addDays(-1).toString(
                                           QStringLiteral("dd/MM/yyyy")));
}

void TestApiTokens::refusedAdditions()
{
    QFETCH(QString, login);
    QFETCH(QString, nome);
    QFETCH(QDate, expira);
    QFETCH(QString, error);
    CallStore &store = *m_fixture->store;
    ApiTokens tokens(store);
    // This token takes the name that the "a name taken" row asks for again, and accounts for the
    // one token and the one audit entry expected at the end.
    tokens.addAudited(QStringLiteral("carla"), QStringLiteral("planilhas"), {}, kByWhom);
    try {
        tokens.addAudited(login, nome, expira, kByWhom);
        // QFAIL returns from the function instead of throwing, so the handler below does not
        // swallow it.
        QFAIL("the token was added");
    } catch (const Failure &failure) {
        QCOMPARE(failure.message(), error);
    }
    QCOMPARE(tokens.list().size(), 1);
    // A refused token leaves nothing in the audit either.
    QCOMPARE(scalar(store, QStringLiteral("SELECT COUNT(*) FROM Auditoria")), QStringLiteral("1"));
}

// A store of the version before the tokens opens with their table, its people kept.
void TestApiTokens::tokensOfAStoreOfVersion18()
{
    // The store begins at the current version and is taken back by hand: the token table, the
    // later columns and the version number all have to go for the upgrade to have its work to do.
    CallStore &store = *m_fixture->store;
    QSqlQuery old(store.database());
    QVERIFY(old.exec(QStringLiteral("DROP TABLE Tokens_Api")));
    QVERIFY(old.exec(QStringLiteral("UPDATE Versao_Esquema SET Versao = 18")));
    QVERIFY(dropColumnsAfter18(old));
    // The upgrade happens on opening, so the store must be closed first.
    store.close();
    store.open();
    QCOMPARE(scalar(store, QStringLiteral("SELECT MAX(Versao) FROM Versao_Esquema")),
             QString::number(StoreSchema::kVersion));
    ApiTokens tokens(store);
    // davi was added before the store was taken back. Issuing him a token shows that he, his
    // extension and the new table all came through.
    const QByteArray token = tokens.addAudited(QStringLiteral("davi"), QStringLiteral("script"),
                                               QDate::currentDate().addDays(30), kByWhom);
    QCOMPARE(tokens.authenticate(token, QDateTime::currentDateTime()).holder->user.ramais,
             QStringList{"2001"});
    QCOMPARE(tokens.list().constFirst().expira, QDate::currentDate().addDays(30));
}

// No window is needed, so a plain QCoreApplication is enough. The moc output is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestApiTokens)
#include "tst_apitokens.moc"
