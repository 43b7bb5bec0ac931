/*
 * Runs the built program as a separate process and checks its exit status, its printed text and
 * what it leaves behind in the store, in files or in a mail server. Tests that need data put it
 * into a temporary store through the store classes, write a settings file pointing at that store,
 * start the program with that file, then read the same store again to confirm the effect. Two exit
 * statuses recur: 0 for success and 1 for input or a request that was refused; an option without
 * its value gives 2. The expected texts are Portuguese and are matched word for word, so rewording
 * a message in the program means changing it here too.
 */
#include "common/totp.h"
#include "filefixture.h"
#include "mailserver.h"
#include "paradoxfixture.h"
#include "pdfwords.h"
#include "samplecall.h"
#include "store/audittrail.h"
#include "store/callpurge.h"
#include "store/capturedcalls.h"
#include "store/departments.h"
#include "store/directory.h"
#include "store/mailqueue.h"
#include "store/portaltotp.h"
#include "store/portalusers.h"
#include "storefixture.h"

#include <optional>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The import modes of the command line, as an installer runs them: what they say and their exit
// status.
class TestImportCommand : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this slot by its name before each test function, and before each row of those
    // driven by data.
    void init();
    void statuses_data();
    void statuses();
    void tariffsAndClassify();
    void monthlyReportsPurgePastKeptMonths();
    void portalPeopleFromTheCommandLine();
    void secondFactorSwitchedOffForALostPhone();
    void monthlyReportsByMail();
    void testMail_data();
    void testMail();
    void readersLeaveAMissingStoreAlone_data();
    void readersLeaveAMissingStoreAlone();

private:
    // The program's data folder, where the audit's anchor goes: each test's own, as each has
    // its own store.
    std::optional<QTemporaryDir> m_dataHome;
};

namespace {

// What a finished run leaves: its exit status, and its standard output followed by its standard
// error in one string, so a check need not know which stream carried a message.
struct Program
{
    int status = -1;
    QString output;
};

// Starts the program and blocks until it ends, for 30 seconds at most. It returns a value, so it
// can't use QVERIFY, which leaves a function with a plain return; callers judge the result through
// the status. Tests that need standard input or a working directory build their own QProcess
// instead.
Program run(const QStringList &arguments)
{
    QProcess program;
    program.start(QStringLiteral(BILHETADOR_BINARY), arguments);
    program.waitForFinished(30'000);
    return {program.exitCode(),
            QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError())};
}

} // namespace

void TestImportCommand::init()
{
    // Emplacing again destroys the folder of the test before, which deletes it from disk, and
    // makes a new one.
    m_dataHome.emplace();
    // The program inherits this environment, and the store classes used directly in the tests run
    // under it as well, so both sides see the same data folder. It has to be set before either of
    // them touches the audit.
    qputenv("XDG_DATA_HOME", m_dataHome->path().toUtf8());
}

// Each row gives one option, the content of its file, the exit status and a piece of text that
// must appear in the output. Rows that fail on bad content expect 1; the row with no value at all
// expects 2, which keeps wrong usage apart from wrong data.
void TestImportCommand::statuses_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("file"); // written as the file to import; "paradox": a folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("users") << "--import-users" << QByteArray("Usuario;Nome;Setor\n1;Ana;TI\n") << 0
                           << "Usuários: 1 incluídos, 0 atualizados.";
    QTest::newRow("extensions") << "--import-extensions"
                                << QByteArray("Ramal;Nome;Setor\n2001;Recepção;\n") << 0
                                << "Ramais: 1 incluídos, 0 atualizados.";
    QTest::newRow("a bad line") << "--import-users" << QByteArray("Usuario;Nome;Setor\n;Ana;TI\n")
                                << 1 << "linha 2: falta o código do usuário";
    QTest::newRow("departments")
        << "--import-departments"
        << QByteArray("Setor;Email_Gestor;Orcamento_Mensal\nVendas;ana@example.com;1500,00\nTI;;\n")
        << 0 << "Setores: 2 incluídos, 0 atualizados.";
    QTest::newRow("a bad budget") << "--import-departments"
                                  << QByteArray("Setor;Email_Gestor;Orcamento_Mensal\nVendas;"
                                                "ana@example.com;1500,00\nTI;;mil\n")
                                  << 1 << "linha 3: \"mil\" não é um valor em reais";
    QTest::newRow("a bad address") << "--import-departments"
                                   << QByteArray("Setor;Email_Gestor;Orcamento_Mensal\nTI;"
                                                 "ana@example.com\nBcc: x@example.com;10\n")
                                   << 1 << "não é um endereço de e-mail";
    QTest::newRow("old tables") << "--import-paradox" << QByteArray("paradox") << 0
                                << "5 chamadas, com os seus códigos";
    // The empty content tells statuses() to leave the path off, so the option is the last argument
    // on the command line.
    QTest::newRow("no value") << "--import-users" << QByteArray() << 2
                              << "falta o valor de --import-users";
}

// Writes the settings and the input of one row, runs the program on them and compares. Three
// shapes of input are told apart by the content: "paradox" passes a folder holding two tables,
// empty passes no path, and anything else passes a CSV file.
void TestImportCommand::statuses()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(QString, said);
    TemporaryStore fixture;
    const QString config = fixture.folder.filePath(QStringLiteral("b.conf"));
    QFile settings(config);
    settings.open(QIODevice::WriteOnly);
    settings.write(settingsFor(fixture.config));
    // Closing flushes the settings to disk; the program reads them from another process and would
    // otherwise find them missing or cut short.
    settings.close();
    QTemporaryDir input;
    QString path = input.filePath(QStringLiteral("lista.csv"));
    if (file == "paradox") {
        // The option takes the folder, not one table, so the path stops naming the CSV file.
        path = input.path();
        writeParadoxUsers(input.filePath(QStringLiteral("Usuarios.DB")), {{"1", "Ana", "TI"}});
        QList<CallRow> calls;
        // Five calls from extensions 2000 to 2004, with codes 1 to 5 set by hand; the number of
        // calls is what the expected message repeats.
        for (int i = 0; i < 5; ++i) {
            calls << sampleCall(QString::number(2000 + i));
            calls.last().cod = i + 1;
        }
        writeParadoxCalls(input.filePath(QStringLiteral("Tbl_Simples.db")), calls);
    } else if (!file.isEmpty()) {
        // The file object lives only in this block, so it is closed and flushed before the program
        // starts.
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(file);
    }
    QStringList arguments{"--config", config, option};
    if (!file.isEmpty())
        arguments << path;
    QProcess program;
    program.start(QStringLiteral(BILHETADOR_BINARY), arguments);
    QVERIFY(program.waitForFinished(30'000));
    QCOMPARE(program.exitCode(), status);
    const QString output =
        QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    // Only a part of the output is compared, and the whole of it is printed on failure, since a
    // message may be surrounded by others.
    QVERIFY2(output.contains(said), qPrintable(output));
}

// Imports one tariff, then prices a call with it in a second run, which proves that the tariff was
// kept in the store and not just parsed.
void TestImportCommand::tariffsAndClassify()
{
    TemporaryStore fixture;
    const QString config = writeFileIn(fixture.folder, QStringLiteral("b.conf"),
                                       settingsFor(fixture.config) + "[Tariff]\nareaCode=61\n");
    const QString tariffs =
        writeFileIn(fixture.folder, QStringLiteral("tarifas.csv"),
                    "Classe;Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia\n"
                    "VC3;1,50;30;6;01/01/2026\n");
    const Program imported = run({"--config", config, "--import-tariffs", tariffs});
    QCOMPARE(imported.status, 0);
    QVERIFY2(imported.output.contains("1 incluídas"), qPrintable(imported.output));
    // The call lasts 151 seconds, above the minimum of 30. Steps of 6 seconds round it up to 26
    // steps, 156 seconds or 2.6 minutes, and 2.6 times 1,50 is 3,90. Its date falls after the
    // tariff's start on 01/01/2026. The output is compared whole: class and price with a decimal
    // point, though the tariff file uses a comma.
    const Program classified = run({"--config", config, "--classify", "002111987654321",
                                    "--duration", "0:02:31", "--date", "2026-12-15"});
    QCOMPARE(classified.status, 0);
    // 2:31 billed as 2:36 at R$ 1,50 a minute.
    QCOMPARE(classified.output, "VC3;3.90\n");
    // This test stores no calls, so the point is that re-rating a period still ends with 0.
    QCOMPARE(run({"--config", config, "--rerate", "--inicio", "2026-12-01", "--fim", "2026-12-31"})
                 .status,
             0);
}

// The monthly run does two jobs, reports and purge; this test follows the purge: what is archived,
// what stays, and that a second run changes nothing.
void TestImportCommand::monthlyReportsPurgePastKeptMonths()
{
    TemporaryStore fixture;
    const QString reports = fixture.folder.filePath(QStringLiteral("relatorios"));
    const QString config = writeFileIn(fixture.folder, QStringLiteral("b.conf"),
                                       settingsFor(fixture.config) +
                                           "[Privacy]\nkeepMonths=1\n[Reports]\n"
                                           "monthlyFolder=" +
                                           reports.toUtf8() + "\n");
    // One call three months back, one last month, one this month: one month is kept whole
    // before this one.
    const QDate thisMonth = QDate::currentDate().addDays(1 - QDate::currentDate().day());
    std::vector<CaptureOutcome> calls;
    // The dates are all firsts of a month, so adding or taking months never meets a day that the
    // target month lacks. The call of last month sits on the very first day kept, which tests the
    // edge of the purge.
    for (const QDate day : {thisMonth.addMonths(-3), thisMonth.addMonths(-1), thisMonth}) {
        CallRow call = sampleCall(QStringLiteral("2001"));
        call.dataFinal = day;
        calls.push_back(call);
    }
    CapturedCalls(*fixture.store).storeCaptured(calls, {}, QStringLiteral("pc1"));

    const Program monthly = run({"--config", config, "--monthly-reports"});
    QCOMPARE(monthly.status, 0);
    // The archive is named after the last day purged, the day before the first month kept. Run in
    // May 2026 with one month kept, April stays whole and the name ends in 2026-03-31.
    const QString archive =
        QDir(reports).filePath(QStringLiteral("expurgo-ate-%1.csv.gz")
                                   .arg(thisMonth.addMonths(-1).addDays(-1).toString(Qt::ISODate)));
    QVERIFY2(monthly.output.contains(archive), qPrintable(monthly.output));
    QVERIFY(QFile::exists(archive));
    QList<QDate> left;
    for (const CallRow &call : CallList(*fixture.store).callsAfter(0, 10))
        left << call.dataFinal;
    // The call three months back is gone; the other two remain, in the order they were stored.
    QCOMPARE(left, (QList<QDate>{thisMonth.addMonths(-1), thisMonth}));
    QCOMPARE(CallPurge(*fixture.store).records().size(), 1);

    // Run again: nothing that old is left, and no archive is written.
    QCOMPARE(run({"--config", config, "--monthly-reports"}).status, 0);
    // Still one record: a run with nothing to purge adds none.
    QCOMPARE(CallPurge(*fixture.store).records().size(), 1);
}

// A portal login made with its password on standard input, listed, removed; each change in the
// audit, whose chain --verify-audit finds whole.
void TestImportCommand::portalPeopleFromTheCommandLine()
{
    TemporaryStore fixture;
    const QString config =
        writeFileIn(fixture.folder, QStringLiteral("b.conf"), settingsFor(fixture.config));
    QProcess add;
    // Built by hand because run() gives no access to standard input. The option for the department
    // is repeated, once per department, so a name containing a comma stays one name.
    add.start(QStringLiteral(BILHETADOR_BINARY),
              {"--config", config, "--web-user", "add", "carla", "--papel", "gestor", "--setor",
               "Vendas", "--setor", "Pós-venda, sul", "--email", "carla@empresa.com.br"});
    // The line break ends the password and isn't part of it, as the login below succeeds without
    // it.
    add.write("uma senha longa\n");
    // Signals the end of input; a program that reads until then would otherwise wait until the
    // time limit.
    add.closeWriteChannel();
    QVERIFY(add.waitForFinished(30'000));
    QCOMPARE(add.exitCode(), 0);
    const Program listed = run({"--config", config, "--web-user", "list"});
    // Fields are separated by tabs, and the third is empty because nothing in the command above
    // fills it. Departments are joined with a comma and a space, so "Pós-venda, sul" looks like
    // two here.
    QCOMPARE(listed.output, QStringLiteral("carla\tgestor\t\tcarla@empresa.com.br\tsetores "
                                           "Vendas, Pós-venda, sul\n"));
    // A store opened after the program wrote, so the login is checked against what was saved.
    CallStore store(fixture.config, uniqueName("check"));
    QVERIFY(PortalUsers(store).authenticate(QStringLiteral("carla"), "uma senha longa"));
    QCOMPARE(run({"--config", config, "--web-user", "remove", "carla"}).status, 0);
    // The second removal finds nobody and must say so through its status.
    QCOMPARE(run({"--config", config, "--web-user", "remove", "carla"}).status, 1);
    // By now several processes have written to the audit, one after the other; the chain must hold
    // across them.
    const Program verified = run({"--config", config, "--verify-audit"});
    QCOMPARE(verified.status, 0);
    QCOMPARE(verified.output, QStringLiteral("bilhetador: A auditoria está inteira.\n"));
}

// A lost phone: the operator sees who uses the second factor and takes it away, in the audit.
void TestImportCommand::secondFactorSwitchedOffForALostPhone()
{
    // The factor is enrolled through the store classes and then looked at and switched off through
    // the program, so both must agree on how it is kept.
    TemporaryStore fixture;
    PortalUser carla;
    carla.login = QStringLiteral("carla");
    carla.papel = PortalUser::Role::Administrador;
    PortalUsers(*fixture.store).add(carla, "uma senha longa");
    const QByteArray secret = Totp::newSecret();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Enrolling takes a current code as proof. The code and the time passed with it come from the
    // same reading of the clock, so a step that turns over in between can't make them disagree.
    QVERIFY(PortalTotp(*fixture.store)
                .enrol(carla.login, secret, Totp::codeAt(secret, Totp::stepAt(now)), now, {}));
    const QString config =
        writeFileIn(fixture.folder, QStringLiteral("b.conf"), settingsFor(fixture.config));
    const QStringList totp = {"--config", config, "--web-user", "totp", "carla"};

    const Program shown = run(totp);
    QCOMPARE(shown.status, 0);
    // Only the start and the end are compared, as the date between them changes with each run.
    QVERIFY2(shown.output.startsWith(QStringLiteral("carla usa o segundo fator desde ")) &&
                 shown.output.endsWith(QStringLiteral("; restam 10 códigos de recuperação.\n")),
             qPrintable(shown.output));
    const Program off = run(totp + QStringList{"--desligar"});
    QCOMPARE(off.status, 0);
    QVERIFY2(off.output.contains(QStringLiteral("Segundo fator de carla desligado")),
             qPrintable(off.output));
    QVERIFY(!PortalTotp(*fixture.store).state(carla.login).enrolled);
    // The newest audit row must be the switch-off made by the program. Its code is kept for the
    // comparison further down.
    const AuditTrail::Row row = AuditTrail(*fixture.store).latest(1).first();
    QCOMPARE(row.entry.acao, QStringLiteral("segundo fator desligado"));
    QCOMPARE(row.entry.detalhes, QStringLiteral("login=carla"));
    QVERIFY(row.entry.login.startsWith(QStringLiteral("linha de comando")));

    // Switching off what is already off is a failure, and it must not leave a new audit row: the
    // newest one still has the code seen before.
    QCOMPARE(run(totp + QStringList{"--desligar"}).status, 1);
    QCOMPARE(AuditTrail(*fixture.store).latest(1).first().cod, row.cod);
    QCOMPARE(run(totp).output, QStringLiteral("carla não usa o segundo fator.\n"));
    // An unknown login gets a message of its own, distinct from that of a known person without the
    // factor.
    const Program nobody = run({"--config", config, "--web-user", "totp", "zeca", "--desligar"});
    QCOMPARE(nobody.status, 1);
    QVERIFY(
        nobody.output.contains(QStringLiteral("Não há usuário do portal com o login \"zeca\"")));
}

// Each department's manager gets their department's costs, within what their portal login sees;
// [Reports] mailTo gets the whole set.
void TestImportCommand::monthlyReportsByMail()
{
    TemporaryStore fixture;
    QTemporaryDir mailbox;
    TestMailServer smtp(mailbox.path());
    // The settings are written after the server is up, because they need the port it got.
    const QString config =
        writeFileIn(fixture.folder, QStringLiteral("b.conf"),
                    settingsFor(fixture.config) + "[Reports]\nmonthlyFolder=" +
                        fixture.folder.filePath(QStringLiteral("relatorios")).toUtf8() +
                        "\nmailTo=ti@example.com\n[Mail]\nhost=127.0.0.1\nsecurity=none\nport=" +
                        QByteArray::number(smtp.port()) + "\nfrom=pabx@example.com\n");
    const QDate lastMonth =
        QDate::currentDate().addDays(1 - QDate::currentDate().day()).addMonths(-1);
    std::vector<CaptureOutcome> calls;
    // One sample call for each extension, on the fourth of last month. The user code equals the
    // extension and matches the people added below, which is how a call leads to a department.
    for (const char *ramal : {"2001", "3001"}) {
        CallRow call = sampleCall(QString::fromLatin1(ramal));
        call.codUsuario = QString::fromLatin1(ramal);
        call.dataFinal = lastMonth.addDays(3);
        calls.push_back(call);
    }
    // Missed calls: Vendas' returned six minutes later, Finanças' not at all.
    for (const auto &[ramal, time, direcao, numero] :
         {std::tuple{"2001", QTime(9, 0), Direction::kIncoming, "1133334444"},
          std::tuple{"2001", QTime(9, 6), Direction::kOutgoing, "01133334444"},
          std::tuple{"3001", QTime(9, 30), Direction::kIncoming, "1144445555"}}) {
        // Incoming calls are marked as not answered and the outgoing one as answered. The call
        // back is dialled with a leading 0 that the missed number lacks, so the two must be
        // matched in spite of it.
        CallRow call = sampleCall(QString::fromLatin1(ramal), time);
        call.codUsuario = QString::fromLatin1(ramal);
        call.dataFinal = lastMonth.addDays(3);
        call.direcao = direcao.toString();
        call.atendida = direcao == Direction::kOutgoing;
        call.numeroDisc = QString::fromLatin1(numero);
        calls.push_back(call);
    }
    CapturedCalls(*fixture.store).storeCaptured(calls, {}, QStringLiteral("pc1"));
    Directory users(*fixture.store, Directory::Kind::Users);
    users.add({QStringLiteral("2001"), QStringLiteral("Ana"), QStringLiteral("Vendas")});
    users.add({QStringLiteral("3001"), QStringLiteral("Bia"), QStringLiteral("Finanças")});
    Departments departments(*fixture.store);
    departments.save({QStringLiteral("Vendas"), QStringLiteral("carla@example.com"), {}});
    departments.save({QStringLiteral("Finanças"), QStringLiteral("davi@example.com"), {}});
    // Davi's login sees Vendas only: the report of Finanças is not his to get.
    for (const auto &[login, email] :
         {std::pair{"carla", "carla@example.com"}, std::pair{"davi", "davi@example.com"}}) {
        PortalUser person;
        person.login = QString::fromLatin1(login);
        person.email = QString::fromLatin1(email);
        person.papel = PortalUser::Role::Gestor;
        person.setores = {QStringLiteral("Vendas")};
        PortalUsers(*fixture.store).add(person, "senha longa de teste");
    }

    // A report held back because of what a login may see is told in the output but doesn't turn
    // the run into a failure.
    const Program monthly = run({"--config", config, "--monthly-reports"});
    QCOMPARE(monthly.status, 0);
    QVERIFY2(monthly.output.contains(QStringLiteral("fora do que o login davi vê")),
             qPrintable(monthly.output));
    // Retries for a while, since the messages may be registered after the program has ended.
    // Exactly two also means that nothing went to davi.
    QTRY_COMPARE(smtp.messages().size(), 2);
    // Kept as a list of its own, because the references below point into it.
    const QList<QByteArray> messages = smtp.messages();
    const QByteArray &manager = messages[0];
    QVERIFY(manager.contains("\r\nTo: carla@example.com\r\n"));
    // The message's own text, before its HTML and attachments.
    const auto textOf = [](const QByteArray &message) {
        const QByteArray start = "Content-Type: text/plain; charset=UTF-8\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\n";
        // The body runs from the end of these headers to the next blank line. Its base64 is
        // wrapped over several lines, so the breaks are taken out before decoding, and the line
        // ends of the decoded text are reduced to plain ones to suit the expected strings.
        const qsizetype body = message.indexOf(start) + start.size();
        const qsizetype end = message.indexOf("\r\n\r\n", body);
        return QString::fromUtf8(
                   QByteArray::fromBase64(message.mid(body, end - body).replace("\r\n", "")))
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };
    const QString managerText = textOf(manager);
    // The two times set above are six minutes apart while the expected mean is 0:05:00, so the
    // wait isn't the plain difference of those times.
    QVERIFY2(managerText.contains(QStringLiteral("Chamadas perdidas: 1 perdidas, 1 retornadas (em "
                                                 "média em 0:05:00), 0 não retornadas.\nPor "
                                                 "ramal:\n  2001: 1 perdidas")),
             qPrintable(managerText));
    // The extension of Finanças must not show in the report for Vendas.
    QVERIFY2(!managerText.contains(QStringLiteral("3001")), qPrintable(managerText));
    const QString subject = TestMailServer::subjectOf(manager);
    QVERIFY2(subject.startsWith(QStringLiteral("[Bilhetador] Custos do setor Vendas em ")),
             qPrintable(subject));
    QCOMPARE(manager.count("Content-Type: image/png"), 3);
    const QString month = lastMonth.toString(QStringLiteral("yyyy-MM"));
    const QByteArray pdf =
        TestMailServer::partNamed(manager, QStringLiteral("custos-setor-%1.pdf").arg(month));
    QVERIFY(pdf.startsWith("%PDF"));
    // The reader of words takes a path, so the attachment goes to disk first; the block closes the
    // file before it is read.
    const QString pdfPath = fixture.folder.filePath(QStringLiteral("vendas.pdf"));
    {
        QFile file(pdfPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf);
    }
    QStringList words;
    for (const PdfPage &page : readPdfWords(pdfPath)) {
        for (const PdfWord &word : page)
            words << word.text;
    }
    QVERIFY2(words.contains(QStringLiteral("Vendas")), qPrintable(words.join(u' ')));
    // The text of the message is not enough: the attached PDF must keep the other department out
    // as well.
    QVERIFY(!words.contains(QStringLiteral("Finanças")));

    const QByteArray &whole = messages[1];
    QVERIFY(whole.contains("\r\nTo: ti@example.com\r\n"));
    const QString wholeText = textOf(whole);
    // The totals add up both departments: 1 and 1 missed make 2, with 1 returned and 1 not. The
    // leading line break and two spaces tie each entry to the start of its own line.
    for (const QString &line :
         {QStringLiteral("Chamadas perdidas: 2 perdidas, 1 retornadas (em média em 0:05:00), 1 "
                         "não retornadas."),
          QStringLiteral("\n  Finanças: 1 perdidas, 0 retornadas, 1 não retornadas"),
          QStringLiteral("\n  Vendas: 1 perdidas, 1 retornadas (em média em 0:05:00), 0 não "
                         "retornadas"),
          QStringLiteral("\n  3001: 1 perdidas, 0 retornadas, 1 não retornadas")})
        QVERIFY2(wholeText.contains(line), qPrintable(wholeText));
    for (const char *name : {"custos-setor", "custos-usuario"}) {
        QVERIFY(TestMailServer::partNamed(
                    whole, QStringLiteral("%1-%2.pdf").arg(QLatin1String(name), month))
                    .startsWith("%PDF"));
    }
}

// --send-test-mail says what the server answered: one that takes it, one that refuses it, none.
void TestImportCommand::testMail_data()
{
    QTest::addColumn<QString>("server"); // "takes", "refuses" or "down"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("takes") << "takes" << 0 << "O servidor respondeu: 250 2.0.0 Guardada";
    QTest::newRow("refuses") << "refuses" << 1 << "não foi enviado: 550 5.7.1";
    // Only the beginning is expected here, as no server reply exists to quote.
    QTest::newRow("down") << "down" << 1 << "não foi enviado:";
}

void TestImportCommand::testMail()
{
    QFETCH(QString, server);
    QFETCH(int, status);
    QFETCH(QString, said);
    TemporaryStore fixture;
    QTemporaryDir mailbox;
    // Stays empty in the row where the server is down, so it may be used only after a run that
    // expects success or refusal.
    std::optional<TestMailServer> smtp;
    quint16 port = 0;
    if (server != u"down") {
        smtp.emplace(mailbox.path(), 0, server == u"refuses");
        port = smtp->port();
    } else {
        // Listening for a moment obtains a port that was free; the probe is destroyed at the end
        // of this block, so nothing listens there when the program connects.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    const QString config =
        writeFileIn(fixture.folder, QStringLiteral("b.conf"),
                    settingsFor(fixture.config) + "[Mail]\nhost=127.0.0.1\nsecurity=none\nport=" +
                        QByteArray::number(port) + "\nfrom=pabx@example.com\n");
    const Program sent = run({"--config", config, "--send-test-mail", "gestor@example.com"});
    QCOMPARE(sent.status, status);
    QVERIFY2(sent.output.contains(said), qPrintable(sent.output));
    if (status == 0) {
        QCOMPARE(smtp->messages().size(), 1);
        QVERIFY(smtp->messages()[0].contains("\r\nTo: gestor@example.com\r\n"));
    }
    // On record in the queue either way, never to be tried again.
    const QList<MailQueue::Letter> kept = MailQueue(*fixture.store).newest(5);
    // A failed letter is recorded as Failed and not left waiting, which is what the row for each
    // of the three servers checks.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept[0].state, status == 0 ? MailQueue::State::Sent : MailQueue::State::Failed);
}

// A command that only reads the store, pointed at one that is not there, says so and leaves
// nothing behind; one that writes makes it.
void TestImportCommand::readersLeaveAMissingStoreAlone_data()
{
    // Every row but the last expects 1. The output names are relative, so a file made by mistake
    // would land in the folder that the test lists afterwards.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    const QStringList period = {"--inicio", "2026-12-01", "--fim", "2026-12-31"};
    QTest::newRow("chart") << (QStringList{"--chart", "ramais-custo", "--png", "g.png"} + period)
                           << 1;
    QTest::newRow("export") << (QStringList{"--export-csv", "c.csv"} + period) << 1;
    QTest::newRow("report") << (QStringList{"--report-pdf", "r.pdf", "--geral"} + period) << 1;
    QTest::newRow("monthly reports") << QStringList{"--monthly-reports"} << 1;
    QTest::newRow("audit") << QStringList{"--verify-audit"} << 1;
    QTest::newRow("portal people") << QStringList{"--web-user", "list"} << 1;
    QTest::newRow("backup") << QStringList{"--backup", "copia.sqlite"} << 1;
    QTest::newRow("classify") << QStringList{"--classify", "01133334444"} << 1;
    // The one command here that writes: it must succeed and create the store.
    QTest::newRow("import") << QStringList{"--import-users", "lista.csv"} << 0;
}

void TestImportCommand::readersLeaveAMissingStoreAlone()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    if (testingPostgres())
        QSKIP("a PostgreSQL database is never made by the program");
    QTemporaryDir folder;
    // The folder "faltando" doesn't exist either, so a writing command has to make both the folder
    // and the database.
    const QString store = folder.filePath(QStringLiteral("faltando/Mev.sqlite"));
    // The area code and the reports folder are set, so that their absence can't be what stops a
    // command; the message checked below confirms that the store is the cause.
    const QString config = writeFileIn(
        folder, QStringLiteral("b.conf"),
        "[Mev]\ndatabase=" + store.toUtf8() + "\n[Tariff]\nareaCode=11\n[Reports]\nmonthlyFolder=" +
            folder.filePath(QStringLiteral("relatorios")).toUtf8() + "\n");
    writeFileIn(folder, QStringLiteral("lista.csv"), "Usuario;Nome;Setor\n1;Ana;TI\n");
    QProcess program;
    // Makes the relative names in the rows, both lista.csv to read and the files to write, resolve
    // inside the temporary folder.
    program.setWorkingDirectory(folder.path());
    program.start(QStringLiteral(BILHETADOR_BINARY), QStringList{"--config", config} + arguments);
    QVERIFY(program.waitForFinished(30'000));
    const QString output =
        QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    QVERIFY2(program.exitCode() == status, qPrintable(output));
    if (status == 0) {
        QVERIFY(QFileInfo::exists(store));
        return;
    }
    QVERIFY2(output.contains(QStringLiteral("O banco de dados %1 não existe").arg(store)),
             qPrintable(output));
    // Only the two files written by the test may remain: no output, no reports folder, and not
    // even the folder meant to hold the store. The listing is sorted by name, which is why the
    // order can be compared.
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             (QStringList{"b.conf", "lista.csv"}));
}

// Runs with a core application only, so no display is needed. The moc output is included after it
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestImportCommand)
#include "tst_importcommand.moc"
