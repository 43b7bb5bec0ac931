/*
 * Runs the SQL printed in the portal manual against a temporary PostgreSQL store and checks what
 * the role it makes can see and what it is refused. Before each test, init fills a new store with
 * a few calls and directory rows, takes the sql blocks out of the manual, makes the role under a
 * name of its own and keeps the SELECT blocks as queries. The tests then work through two logins:
 * the store's own, and the one asRole opens as the role. Afterwards cleanup closes the role's
 * connection, drops the role and lets the store go, in that order.
 */
#include "store/callquery.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "storefixture.h"

#include <cmath>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>

// The read-only PostgreSQL login the manual gives to Grafana, made with the manual's own SQL: it
// reads what the manual's queries read, and those queries agree with the program's; it writes
// nothing and reads none of the portal's secrets, nor the numbers dialled.
class TestReadOnlyRole : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void queriesAgreeWithTheProgram();
    void readsOnlyTheSummariesAndTheDirectory();
    void writesNothing_data();
    void writesNothing();

private:
    QSqlDatabase asRole();

    // Null when init skipped the test, which is why cleanup asks before using it.
    std::unique_ptr<TemporaryStore> m_fixture;
    QString m_role;
    // Empty until asRole first connects; cleanup takes that to mean there is nothing to close.
    QString m_connection;
    // Kept in the manual's order, because the tests pick them by index: calls per day, cost per
    // department, top extensions.
    QStringList m_queries; // the manual's Grafana queries, the period put in
};

namespace {

const QString kManualRole = QStringLiteral("grafana_bilhetador");

// The manual's SQL blocks, in order.
QStringList sqlBlocks()
{
    QFile manual(QStringLiteral(BILHETADOR_SOURCE_DIR "/docs/manual/portal.md"));
    if (!manual.open(QIODevice::ReadOnly))
        return {};
    // The lazy group ends a block at the first closing fence; a greedy one would swallow
    // everything up to the last fence of the manual.
    static const QRegularExpression block(QStringLiteral("^```sql\\n(.*?)^```$"),
                                          QRegularExpression::MultilineOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    QStringList blocks;
    for (auto match = block.globalMatch(QString::fromUtf8(manual.readAll())); match.hasNext();)
        blocks << match.next().captured(1);
    return blocks;
}

// Cuts the script at each semicolon and only then drops the lines that begin with "--", so the
// script must hold no semicolon inside a comment, a string or a function body. Line ends are kept,
// so a comment after code on the same line does not swallow the next line. What follows the last
// semicolon is dropped when blank.
QStringList statementsOf(const QString &script)
{
    QStringList statements;
    for (const QString &statement : script.split(u';')) {
        QString code;
        for (const QString &line : statement.split(u'\n')) {
            if (!line.trimmed().startsWith(QLatin1String("--")))
                code += line + u'\n';
        }
        if (!code.trimmed().isEmpty())
            statements << code.trimmed();
    }
    return statements;
}

struct Call
{
    const char *ramal;
    const char *date;
    const char *duracao;
    const char *codUsuario;
    // In ten-thousandths of the unit the manual's query reports: 2500 here is 0.25 there.
    qint64 custo;
};

// Five of the seven fall in December, on three different days. The first and the last lie one day
// outside the period at either end, so a query with a loose bound would count them.
const Call kCalls[] = {
    {"2001", "2026-11-30", "0:01:00", "0042", 10000}, // before the period
    {"2001", "2026-12-01", "0:00:30", "0042", 2500},
    {"2002", "2026-12-01", "0:02:00", "0043", 7000},
    {"2002", "2026-12-02", "1:00:00", "", 450000},
    {"2003", "2026-12-02", "0:00:10", "0050", 0},
    {"2003", "2026-12-31", "0:10:00", "0050", 31000},
    {"2004", "2027-01-01", "0:05:00", "0042", 9000}, // after it
};

// Grafana's period: December in São Paulo, three hours behind UTC.
QString withPeriod(QString query)
{
    // 03:00 UTC on 1 December is midnight in São Paulo, and 02:59:59 UTC on 1 January is the last
    // second of 31 December there. The quotes are part of the replacement, so the manual's queries
    // must use the macros bare.
    return query.replace(QStringLiteral("$__timeFrom()"), QStringLiteral("'2026-12-01T03:00:00Z'"))
        .replace(QStringLiteral("$__timeTo()"), QStringLiteral("'2027-01-01T02:59:59Z'"));
}

// The same days as withPeriod, for the program's side of the comparison; the last day counts, as
// the call of 31 December is expected in both.
CallFilter december()
{
    CallFilter filter;
    filter.inicio = QDate(2026, 12, 1);
    filter.fim = QDate(2026, 12, 31);
    return filter;
}

QString failure(const QSqlQuery &query)
{
    return query.lastQuery() + QStringLiteral(": ") + query.lastError().text();
}

} // namespace

void TestReadOnlyRole::init()
{
    if (!testingPostgres())
        QSKIP("a PostgreSQL login");
    m_fixture = std::make_unique<TemporaryStore>();
    CallStore &store = *m_fixture->store;
    store.open();
    // Calls are stored one at a time because the cost is written afterwards to the row with the
    // highest Cod, which must be the call just stored.
    for (const Call &call : kCalls) {
        CapturedCalls(store).storeCaptured(
            {CallRow{.cod = 0,
                     .ramal = QString::fromUtf8(call.ramal),
                     .tronco = QStringLiteral("01"),
                     .dataFinal = QDate::fromString(QString::fromUtf8(call.date), Qt::ISODate),
                     .horaFinal = QTime(10, 0),
                     .duracao = QString::fromUtf8(call.duracao),
                     .numeroDisc = QStringLiteral("01133334444"),
                     .codUsuario = QString::fromUtf8(call.codUsuario),
                     .tipoChamada = QStringLiteral("S"),
                     .direcao = {},
                     .atendida = {},
                     .toque = {},
                     .secreta = {},
                     .chaveChamada = {},
                     .perna = {}}},
            {}, QStringLiteral("pc1"));
        QSqlQuery cost(store.database());
        QVERIFY(cost.prepare(QStringLiteral("UPDATE Tbl_Simples SET Custo = ? WHERE Cod = "
                                            "(SELECT MAX(Cod) FROM Tbl_Simples)")));
        cost.addBindValue(call.custo);
        QVERIFY2(cost.exec(), qPrintable(failure(cost)));
    }
    // A department from the user, else from the extension; a user listed twice.
    Directory users(store, Directory::Kind::Users);
    users.add({QStringLiteral("0042"), QStringLiteral("Ana"), QStringLiteral("Vendas")});
    users.add({QStringLiteral("0043"), QStringLiteral("Bruno"), QString()});
    users.add({QStringLiteral("0050"), QStringLiteral("Célia"), QStringLiteral("Finanças")});
    // If a query joined calls to users without care, this second row would count the calls of 0050
    // twice, making the cost of Finanças 62000 instead of 31000.
    QVERIFY(QSqlQuery(store.database())
                .exec(QStringLiteral("INSERT INTO Usuarios (Usuario, Nome, Setor) VALUES "
                                     "('0050', 'Célia', 'Finanças')")));
    Directory extensions(store, Directory::Kind::Extensions);
    extensions.add({QStringLiteral("2002"), QStringLiteral("Sala 2"), QStringLiteral("Compras")});

    const QStringList blocks = sqlBlocks();
    QVERIFY2(!blocks.isEmpty(), "no ```sql block in docs/manual/portal.md");
    QString script;
    for (const QString &block : blocks) {
        if (block.contains(QLatin1String("CREATE ROLE")))
            script = block;
        else if (block.trimmed().startsWith(QLatin1String("SELECT")))
            m_queries << withPeriod(block);
    }
    QVERIFY2(script.contains(kManualRole), "the manual's role is made in a ```sql block");
    QCOMPARE(m_queries.size(), 3);
    // Roles belong to the whole server, which the other tests share.
    m_role = uniqueName("grafana");
    // The replacement covers the whole script, so the grants name the same role as the CREATE
    // ROLE. The statements run as the store's own login, which needs the right to make roles.
    for (const QString &statement : statementsOf(script.replace(kManualRole, m_role))) {
        QSqlQuery run(store.database());
        QVERIFY2(run.exec(statement), qPrintable(failure(run)));
    }
}

void TestReadOnlyRole::cleanup()
{
    // The role's session ends before the role is dropped, and the connection is closed through a
    // temporary handle so that none is left when removeDatabase runs.
    if (!m_connection.isEmpty()) {
        QSqlDatabase::database(m_connection).close();
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
    }
    if (m_fixture && !m_role.isEmpty()) {
        QSqlQuery drop(m_fixture->store->database());
        // PostgreSQL refuses to drop a role that still holds privileges; DROP OWNED BY first
        // revokes those it has in this database.
        drop.exec(QStringLiteral("DROP OWNED BY ") + m_role);
        drop.exec(QStringLiteral("DROP ROLE ") + m_role);
    }
    m_role.clear();
    m_queries.clear();
    m_fixture.reset();
}

// Connects on the first call and returns the same named connection afterwards, so a session
// setting made through one call holds for the next. A failed connection only warns here; the tests
// check isOpen themselves.
QSqlDatabase TestReadOnlyRole::asRole()
{
    if (m_connection.isEmpty()) {
        m_connection = uniqueName("grafana");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        db.setHostName(m_fixture->config.host);
        db.setPort(m_fixture->config.port);
        db.setDatabaseName(m_fixture->config.database);
        db.setUserName(m_role);
        if (!db.open())
            qWarning() << db.lastError().text();
    }
    return QSqlDatabase::database(m_connection);
}

void TestReadOnlyRole::queriesAgreeWithTheProgram()
{
    QVERIFY(asRole().isOpen());
    CallQuery program(*m_fixture->store, december());

    QSqlQuery perDay(asRole());
    QVERIFY2(perDay.exec(m_queries[0]), qPrintable(failure(perDay)));
    QList<QPair<QDate, qint64>> days;
    while (perDay.next()) {
        const QDateTime time = perDay.value(0).toDateTime();
        days.append(
            {time.toTimeZone(QTimeZone("America/Sao_Paulo")).date(), perDay.value(1).toLongLong()});
        // Each row must carry the start of a São Paulo day; a query grouping by UTC days would
        // give 21:00 of the day before.
        QCOMPARE(time.toTimeZone(QTimeZone("America/Sao_Paulo")).time(), QTime(0, 0));
    }
    QList<QPair<QDate, qint64>> programDays;
    for (const auto &day : program.callsPerDay()) {
        // Days without calls are left out, since the manual's query is expected to return only
        // days that have some.
        if (day.second > 0)
            programDays << day;
    }
    QCOMPARE(days, programDays);
    QCOMPARE(days.size(), 3);

    QSqlQuery perDepartment(asRole());
    QVERIFY2(perDepartment.exec(m_queries[1]), qPrintable(failure(perDepartment)));
    // The query gives decimal money and the program whole ten-thousandths, so each sum is scaled
    // and rounded: 45.7 becomes 457000. Order is compared too.
    QList<QPair<QString, qint64>> departments;
    while (perDepartment.next())
        departments.append({perDepartment.value(0).toString(),
                            std::llround(perDepartment.value(1).toDouble() * 10000)});
    QCOMPARE(departments, program.costPerDepartment());
    // Both calls of extension 2002 land here, 7000 + 450000: user 0043 has no department and the
    // other call has no user, so the extension's department is used.
    QCOMPARE(departments.value(0), qMakePair(QStringLiteral("Compras"), qint64(457000)));

    QSqlQuery topExtensions(asRole());
    QVERIFY2(topExtensions.exec(m_queries[2]), qPrintable(failure(topExtensions)));
    QStringList ranked;
    while (topExtensions.next())
        ranked << topExtensions.value(0).toString() + u' ' + topExtensions.value(1).toString() +
                      u' ' + topExtensions.value(2).toString();
    // Two spaces mean an extension with no name in the directory. Extension 2001 has one call, not
    // two, because its November call is outside the period, and 2004 is absent for the same
    // reason.
    QCOMPARE(ranked, (QStringList{QStringLiteral("2002 Sala 2 2"), QStringLiteral("2003  2"),
                                  QStringLiteral("2001  1")}));
}

void TestReadOnlyRole::readsOnlyTheSummariesAndTheDirectory()
{
    // Every table of the store, whatever version added it: the role reads the few it was given.
    QSqlQuery tables(m_fixture->store->database());
    // Asks the server about the role's rights on whole tables; a grant on single columns would not
    // show here, which the direct reads below cover for the columns they name. The names come back
    // in lower case because PostgreSQL folds unquoted identifiers.
    QVERIFY(tables.prepare(QStringLiteral(
        "SELECT tablename, has_table_privilege(?, 'public.' || quote_ident(tablename), 'SELECT') "
        "FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename")));
    tables.addBindValue(m_role);
    QVERIFY2(tables.exec(), qPrintable(failure(tables)));
    QStringList readable;
    int count = 0;
    for (; tables.next(); ++count) {
        if (tables.value(1).toBool())
            readable << tables.value(0).toString();
    }
    QCOMPARE(readable, (QStringList{"ramais", "resumo_chamadas", "resumo_horas", "setores",
                                    "tarifas", "usuarios"}));
    QVERIFY(count > 20);

    // And trying is refused: the password hashes, the TOTP keys, the recovery codes, the API
    // tokens, the audit, the mail and the dialled numbers.
    QVERIFY(asRole().isOpen());
    for (const char *secret :
         {"SELECT Hash_Senha FROM Usuarios_Portal", "SELECT * FROM Totp_Portal",
          "SELECT * FROM Recuperacao_Portal", "SELECT * FROM Tokens_Api", "SELECT * FROM Auditoria",
          "SELECT * FROM Correio", "SELECT * FROM Webhooks", "SELECT Numero_Disc FROM Tbl_Simples",
          "SELECT * FROM Rejeitados"}) {
        QSqlQuery read(asRole());
        QVERIFY2(!read.exec(QString::fromLatin1(secret)), secret);
        // The message matters as much as the failure: a misspelt or missing table would also make
        // exec fail. The match relies on the server reporting errors in English.
        QVERIFY2(read.lastError().text().contains(QLatin1String("permission denied")),
                 qPrintable(failure(read)));
    }
}

void TestReadOnlyRole::writesNothing_data()
{
    // The first four rows aim at tables the role may read, showing that the right to read brings
    // no right to write.
    QTest::addColumn<QString>("statement");
    QTest::newRow("summary") << "DELETE FROM Resumo_Chamadas";
    QTest::newRow("directory") << "UPDATE Ramais SET Nome = 'outro'";
    QTest::newRow("departments") << "INSERT INTO Setores (Setor) VALUES ('Intrusos')";
    QTest::newRow("tariffs") << "TRUNCATE Tarifas";
    QTest::newRow("calls") << "DELETE FROM Tbl_Simples";
    // Refused by the rights on the schema rather than on a table.
    QTest::newRow("a table of its own") << "CREATE TABLE Intrusa (x INTEGER)";
    QTest::newRow("portal people") << "UPDATE Usuarios_Portal SET Papel = 'administrador'";
}

void TestReadOnlyRole::writesNothing()
{
    QFETCH(QString, statement);
    QVERIFY(asRole().isOpen());
    // Read-only by default, and refused by its rights even when it turns that off itself.
    for (const bool readOnly : {true, false}) {
        // The setting applies from the next transaction of this session, which is the write below,
        // as both queries share one connection. With it on, the read-only refusal comes before
        // rights are looked at, so only the second pass proves that the rights themselves hold.
        QSqlQuery session(asRole());
        QVERIFY(session.exec(QStringLiteral("SET default_transaction_read_only = ") +
                             (readOnly ? QStringLiteral("on") : QStringLiteral("off"))));
        QSqlQuery write(asRole());
        QVERIFY2(!write.exec(statement), qPrintable(statement));
        const QString error = write.lastError().text();
        QVERIFY2(error.contains(readOnly ? QLatin1String("read-only transaction")
                                         : QLatin1String("permission denied")),
                 qPrintable(error));
    }
    // Counted through the store's own login, since the role may not read this table.
    QSqlQuery calls(m_fixture->store->database());
    QVERIFY(calls.exec(QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples")) && calls.next());
    QCOMPARE(calls.value(0).toInt(), int(std::size(kCalls)));
}

QTEST_GUILESS_MAIN(TestReadOnlyRole)
#include "tst_readonlyrole.moc"
