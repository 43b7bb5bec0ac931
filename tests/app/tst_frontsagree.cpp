#include "call/duration.h"
#include "callcharts.h"
#include "engine/reportdocument.h"
#include "files/callexport.h"
#include "files/directoryfile.h"
#include "layouts/reportrequest.h"
#include "pdfwords.h"
#include "portal.h"
#include "store/capturedcalls.h"
#include "store/directory.h"
#include "store/legsummary.h"
#include "store/portalusers.h"
#include "storefixture.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>

// Every front that adds calls up says the same for the same question: the calls query's totals,
// the spreadsheet export, the charts, the cost reports read back from their PDF and the portal's
// API. A call belongs to its user's department, else to its extension's, in each of them. Shown as
// calls, a call of several legs is one call with its legs added up in the export and the portal
// alike; a missed call is returned or not the same in each.
class TestFrontsAgree : public QObject
{
    Q_OBJECT
private slots:
    void eachCallInItsDepartment_data();
    void eachCallInItsDepartment();
    void frontsAgree_data();
    void frontsAgree();
    void cleanupTestCase();
};

namespace {

constexpr int kMaskDigits = 4;
const QDate kFirstDay(2026, 12, 1);
const QDate kLastDay(2026, 12, 31);

// Calls, their duration and their cost, as a front adds them up.
struct Figures
{
    qint64 calls = 0;
    qint64 seconds = 0;
    qint64 costUnits = 0;
};

QString said(const Figures &figures)
{
    return QStringLiteral("%1 chamadas, %2, %3")
        .arg(figures.calls)
        .arg(durationText(figures.seconds), Money::fromUnits(figures.costUnits).toText());
}

QString said(const CallQuery::Totals &totals)
{
    return said(Figures{totals.calls, totals.seconds, totals.costUnits});
}

struct Question
{
    QDate inicio = kFirstDay;
    QDate fim = kLastDay;
    QString ramal;
    QString senha;
    QString setor;
    QString numero;
    QString classe;
    QString direcao;
    CallView view = CallView::Legs;

    CallFilter filter() const
    {
        CallFilter filter;
        filter.view = view;
        filter.inicio = inicio;
        filter.fim = fim;
        filter.ramal = ramal;
        filter.codUsuario = senha;
        filter.setor = setor;
        filter.numberPart = numero;
        filter.classe = classe;
        filter.direcao = direcao;
        return filter;
    }
    // The cost reports ask only for a period and a department.
    bool askedOfReports() const
    {
        return ramal.isEmpty() && senha.isEmpty() && numero.isEmpty() && classe.isEmpty() &&
               direcao.isEmpty();
    }
    QString parameters() const
    {
        QUrlQuery query;
        const std::pair<const char *, QString> parameters[] = {
            {"inicio", inicio.toString(Qt::ISODate)},
            {"fim", fim.toString(Qt::ISODate)},
            {"ramal", ramal},
            {"senha", senha},
            {"setor", setor},
            {"numero", numero},
            {"classe", classe},
            {"direcao", direcao},
            {"ver", callViewName(view)}};
        for (const auto &[name, value] : parameters) {
            if (!value.isEmpty())
                query.addQueryItem(QString::fromLatin1(name), value);
        }
        return query.toString(QUrl::FullyEncoded);
    }
};

const QByteArray kUsers = "Usuario;Nome;Setor\n0042;Ana;Vendas\n0050;Célia;Finanças\n";
const QByteArray kExtensions =
    "Ramal;Nome;Setor\n2001;Balcão;Compras\n2002;Sala 2;Diretoria\n2003;Caixa;Finanças\n"
    "2005;Recepção;\n";

// A store whose directory came from spreadsheet files, as a new installation's does, with the
// portal over it: one person whose role sees every call with the last digits hidden.
struct Rig
{
    QTemporaryDir folder;
    StoreConfig config;
    std::unique_ptr<CallStore> store;
    AppSettings settings;
    std::unique_ptr<Portal> portal;
    QString session;

    Rig() : config(testStoreConfig(folder))
    {
        config.maskDigits = kMaskDigits;
        store = std::make_unique<CallStore>(config, uniqueName("fronts"));
        store->open();
    }

    // The users and extensions from spreadsheet files; a user whose department was left blank in
    // the "Usuários" window, which stores it as an empty text.
    void fillDirectory()
    {
        importDirectory(Directory::Kind::Users, kUsers);
        importDirectory(Directory::Kind::Extensions, kExtensions);
        Directory(*store, Directory::Kind::Users)
            .add({QStringLiteral("0043"), QStringLiteral("Bruno"), QStringLiteral("")});
    }

    void importDirectory(Directory::Kind kind, const QByteArray &lines)
    {
        const QString path = folder.filePath(QStringLiteral("diretorio.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
        file.close();
        Directory directory(*store, kind);
        importDirectoryFile(directory, path);
    }

    // Costs by the minute started, in whole centavos, as a rating leaves them; internal calls
    // without a cost.
    void price()
    {
        QVERIFY(QSqlQuery(store->database())
                    .exec(QStringLiteral(
                        "UPDATE Tbl_Simples SET Classe = CASE WHEN Numero_Disc LIKE '0%' THEN "
                        "'LDN' ELSE 'LOCAL' END, Custo = CASE WHEN Direcao = 'I' THEN NULL ELSE "
                        "((Segundos + 59) / 60) * 700 END")));
    }

    HttpRequest request(const QString &method, const QString &path) const
    {
        HttpRequest request;
        request.method = method;
        request.host = QStringLiteral("localhost");
        request.origin = QStringLiteral("http://localhost");
        request.peer = QStringLiteral("127.0.0.1");
        request.fromLoopback = true;
        const qsizetype mark = path.indexOf(u'?');
        request.path = path.left(mark);
        if (mark >= 0) {
            const QUrlQuery query(path.mid(mark + 1));
            for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
                request.query.insert(name, value);
        }
        if (!session.isEmpty())
            request.cookies.insert(QStringLiteral("bilhetador_sessao"), session);
        return request;
    }

    static QString cookieOf(const HttpResponse &response, const QByteArray &name)
    {
        for (const auto &[header, value] : response.headers) {
            if (header == "Set-Cookie" && value.startsWith(name + '='))
                return QString::fromLatin1(
                    value.mid(name.size() + 1, value.indexOf(';') - name.size() - 1));
        }
        return {};
    }

    // The portal in this process, logged in as a person who sees the calls of these extensions.
    void openPortal(const QStringList &ramais)
    {
        PortalUser person;
        person.login = QStringLiteral("paula");
        person.papel = PortalUser::Role::Usuario;
        person.ramais = ramais;
        PortalUsers(*store).add(person, "senha da paula");
        settings.store = config;
        settings.web.hosts = {QStringLiteral("localhost")};
        portal = std::make_unique<Portal>(settings, false);
        const QString token =
            cookieOf(portal->handle(request(QStringLiteral("GET"), QStringLiteral("/entrar"))),
                     "bilhetador_entrada");
        HttpRequest logIn = request(QStringLiteral("POST"), QStringLiteral("/entrar"));
        logIn.cookies.insert(QStringLiteral("bilhetador_entrada"), token);
        logIn.form = {{QStringLiteral("csrf"), token},
                      {QStringLiteral("login"), person.login},
                      {QStringLiteral("senha"), QStringLiteral("senha da paula")}};
        session = cookieOf(portal->handle(logIn), "bilhetador_sessao");
        QVERIFY(!session.isEmpty());
    }

    QJsonObject portalJson(const QString &pathAndQuery)
    {
        return QJsonDocument::fromJson(
                   portal->handle(request(QStringLiteral("GET"), pathAndQuery)).body)
            .object();
    }

    Figures portalTotals(const Question &question)
    {
        const QJsonObject json =
            portalJson(QStringLiteral("/api/chamadas?") + question.parameters());
        return {json.value(QStringLiteral("chamadas")).toInteger(),
                json.value(QStringLiteral("segundos")).toInteger(),
                Money::fromText(json.value(QStringLiteral("custo")).toString())
                    .value_or(Money::fromUnits(-1))
                    .units()};
    }

    // The spreadsheet's lines but its header, each split into its columns.
    QList<QStringList> exported(const Question &question)
    {
        CallQuery query(*store, question.filter());
        const QString path = folder.filePath(QStringLiteral("chamadas.csv"));
        exportCallsCsv(query, path, SpreadsheetEncoding::Utf8WithBom);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QList<QStringList> lines;
        for (const QByteArray &line : file.readAll().split('\n').mid(1)) {
            if (!line.trimmed().isEmpty())
                lines << QString::fromUtf8(line.trimmed()).split(u';');
        }
        return lines;
    }

    Figures exportTotals(const Question &question)
    {
        Figures figures;
        for (const QStringList &line : exported(question)) {
            ++figures.calls;
            figures.seconds += durationSeconds(line.value(CallQuery::Duracao)).value_or(0);
            if (const auto cost = Money::fromText(line.value(CallQuery::Custo)))
                figures.costUnits += cost->units();
        }
        return figures;
    }

    // Calls from the calls per day, cost from the cost per department, as the charts draw them.
    Figures chartTotals(const Question &question)
    {
        CallQuery query(*store, question.filter());
        auto sum = [&](CallChart kind) {
            const std::unique_ptr<QChart> chart(buildCallChart(query, kind));
            double total = 0;
            for (QAbstractSeries *series : chart->series()) {
                if (auto *bars = qobject_cast<QAbstractBarSeries *>(series)) {
                    for (const QBarSet *set : bars->barSets()) {
                        for (int i = 0; i < set->count(); ++i)
                            total += set->at(i);
                    }
                }
            }
            return total;
        };
        return {qint64(sum(CallChart::CallsPerDay)), -1,
                qRound64(sum(CallChart::CostPerDepartment) * Money::kUnitsPerReal)};
    }

    QList<PdfPage> report(ReportRequest::Kind kind, const Question &question)
    {
        PreparedReport prepared = prepareReport(
            *store, {kind, question.inicio, question.fim, question.setor}, settings.regional);
        const QString path = folder.filePath(QStringLiteral("relatorio.pdf"));
        writePdf(generatePages(prepared, settings.regional), path);
        return readPdfWords(path);
    }

    // The summary under a cost report: total calls, duration and cost.
    Figures reportTotals(ReportRequest::Kind kind, const Question &question)
    {
        // The summary closes the last page.
        const QList<PdfPage> pages = report(kind, question);
        const PdfPage page = pages.isEmpty() ? PdfPage() : pages.last();
        QList<PdfWord> labels;
        for (const PdfWord &word : page) {
            if (word.text == u"chamadas:" || word.text == u"total:")
                labels << word;
        }
        std::sort(labels.begin(), labels.end(),
                  [](const PdfWord &a, const PdfWord &b) { return a.boxMm.top() < b.boxMm.top(); });
        QStringList values;
        for (const PdfWord &label : labels)
            values << amountBeside(page, label);
        if (values.size() != 3)
            return {-1, -1, -1};
        return {QString(values[0]).remove(u'.').toLongLong(),
                durationSeconds(values[1]).value_or(-1),
                Money::fromMoneyText(values[2]).value_or(Money::fromUnits(-1)).units()};
    }

    // The text to the right of a word: a number, or an amount of money in its two words.
    static QString amountBeside(const PdfPage &page, const PdfWord &word)
    {
        const PdfWord next = beside(page, word);
        return next.text == u"R$" ? next.text + u' ' + beside(page, next).text : next.text;
    }

    // The next word to the right on the same line.
    static PdfWord beside(const PdfPage &page, const PdfWord &word)
    {
        PdfWord next;
        for (const PdfWord &each : page) {
            if (qAbs(each.boxMm.top() - word.boxMm.top()) < 0.5 &&
                each.boxMm.left() > word.boxMm.right() &&
                (next.text.isEmpty() || each.boxMm.left() < next.boxMm.left()))
                next = each;
        }
        return next;
    }
};

CallRow callOf(const QString &ramal, const QString &codUsuario, QDate day, QTime time, int seconds,
               const QString &numero)
{
    return CallRow{.cod = 0,
                   .ramal = ramal,
                   .tronco = QStringLiteral("01"),
                   .dataFinal = day,
                   .horaFinal = time,
                   .duracao = durationText(seconds),
                   .numeroDisc = numero,
                   .codUsuario = codUsuario,
                   .tipoChamada = QStringLiteral("S"),
                   .direcao = {},
                   .atendida = {},
                   .toque = {},
                   .secreta = {},
                   .chaveChamada = {},
                   .perna = {}};
}

std::unique_ptr<Rig> g_many; // the generated store, made by the first row that needs it

} // namespace

Q_DECLARE_METATYPE(Question)

void TestFrontsAgree::eachCallInItsDepartment_data()
{
    QTest::addColumn<QString>("ramal");
    QTest::addColumn<QString>("setor");
    QTest::addColumn<QString>("custo");
    QTest::addColumn<int>("seconds");
    QTest::newRow("the user's department, not the extension's") << "2001"
                                                                << "Vendas"
                                                                << "0,07" << 60;
    QTest::newRow("no user code: the extension's") << "2002"
                                                   << "Diretoria"
                                                   << "0,14" << 120;
    QTest::newRow("a user without a department: the extension's")
        << "2003" << QStringLiteral("Finanças") << "0,28" << 240;
}

void TestFrontsAgree::eachCallInItsDepartment()
{
    QFETCH(QString, ramal);
    QFETCH(QString, setor);
    QFETCH(QString, custo);
    QFETCH(int, seconds);
    Rig rig;
    rig.fillDirectory();
    const QDate day(2026, 12, 15);
    CapturedCalls(*rig.store)
        .storeCaptured({callOf("2001", "0042", day, QTime(9, 0), 60, "32104444"),
                        callOf("2002", "", day, QTime(10, 0), 120, "32104444"),
                        callOf("2003", "0043", day, QTime(11, 0), 240, "32104444")},
                       {}, QStringLiteral("pc1"));
    rig.price();
    const qint64 cost = Money::fromText(custo)->units();

    // The query window, its exports and the portal: the department's own calls.
    Question ofDepartment;
    ofDepartment.setor = setor;
    const QList<QStringList> lines = rig.exported(ofDepartment);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].value(CallQuery::Ramal), ramal);
    QCOMPARE(lines[0].value(CallQuery::Setor), setor);
    // The charts, the portal's panel and costs, the budgets: one figure per department.
    const QList<QPair<QString, qint64>> perDepartment =
        CallQuery(*rig.store, Question().filter()).costPerDepartment();
    QCOMPARE(perDepartment.size(), 3);
    QVERIFY(perDepartment.contains(QPair<QString, qint64>{setor, cost}));

    // The report of every department: the department's line holds its one call.
    const PdfPage all = rig.report(ReportRequest::Kind::CustosSetor, Question()).value(0);
    QVERIFY(findWord(all, QStringLiteral("Compras")).text.isEmpty());
    QVERIFY(findWord(all, QStringLiteral("setor)")).text.isEmpty());
    const PdfWord department = findWord(all, setor);
    QVERIFY2(!department.text.isEmpty(), qPrintable(setor));
    const PdfWord calls = Rig::beside(all, department);
    QCOMPARE(calls.text, QStringLiteral("1"));
    QCOMPARE(Rig::amountBeside(all, Rig::beside(all, calls)), QStringLiteral("R$ ") + custo);
    // The department's own report, as its manager gets it by mail.
    QCOMPARE(said(rig.reportTotals(ReportRequest::Kind::CustosSetor, ofDepartment)),
             said(Figures{1, seconds, cost}));
    // The report per user names the department beside each user code.
    const PdfPage users = rig.report(ReportRequest::Kind::CustosUsuario, Question()).value(0);
    const PdfWord costWord = nearestWord(users, custo, {0, 0});
    QVERIFY(!costWord.text.isEmpty());
    bool named = false;
    for (const PdfWord &word : users)
        named =
            named || (word.text == setor && qAbs(word.boxMm.top() - costWord.boxMm.top()) < 0.5);
    QVERIFY2(named, qPrintable(setor));
}

void TestFrontsAgree::frontsAgree_data()
{
    QTest::addColumn<Question>("question");
    auto row = [](const char *name, auto set) {
        Question question;
        set(question);
        QTest::newRow(name) << question;
    };
    row("the month", [](Question &) {});
    row("one day", [](Question &q) { q.inicio = q.fim = QDate(2026, 12, 15); });
    row("the month's first day", [](Question &q) { q.fim = q.inicio; });
    row("the month's last day", [](Question &q) { q.inicio = q.fim; });
    row("a class rated again", [](Question &q) { q.classe = "VC1"; });
    row("an extension without a department", [](Question &q) { q.ramal = "2005"; });
    row("an extension not in Ramais", [](Question &q) { q.ramal = "2004"; });
    row("a user code without a department", [](Question &q) { q.senha = "0043"; });
    row("a user code not in Usuarios", [](Question &q) { q.senha = "0099"; });
    row("a department by its users", [](Question &q) { q.setor = "Vendas"; });
    row("a department by its users and extensions",
        [](Question &q) { q.setor = QStringLiteral("Finanças"); });
    row("a department by its extensions", [](Question &q) { q.setor = "Diretoria"; });
    row("a department in one week", [](Question &q) {
        q.setor = "Compras";
        q.inicio = QDate(2026, 12, 7);
        q.fim = QDate(2026, 12, 13);
    });
    row("part of the number", [](Question &q) { q.numero = "3333"; });
    row("part of the number among the hidden digits", [](Question &q) { q.numero = "4444"; });
    row("class", [](Question &q) { q.classe = "LDN"; });
    row("incoming", [](Question &q) { q.direcao = "E"; });
    row("internal", [](Question &q) { q.direcao = "I"; });
    row("outgoing, with those of unknown direction", [](Question &q) { q.direcao = "S"; });
    row("a department's incoming calls", [](Question &q) {
        q.setor = "Vendas";
        q.direcao = "E";
    });
    row("a department and a user code without one", [](Question &q) {
        q.setor = QStringLiteral("Finanças");
        q.senha = "0043";
    });
}

void TestFrontsAgree::frontsAgree()
{
    QFETCH(Question, question);
    if (!g_many) {
        g_many = std::make_unique<Rig>();
        Rig &rig = *g_many;
        rig.fillDirectory();
        const QStringList ramais = {"2001", "2002", "2003", "2004", "2005"};
        const QStringList codes = {"", "0042", "0043", "0050", "0099"};
        const QStringList numbers = {"01133334444", "0800123456",   "32104444", "021999887766",
                                     "1133339999",  "061988776655", "2002"};
        const QStringList directions = {"", "S", "E", "I"};
        QRandomGenerator random(20261201);
        std::vector<CaptureOutcome> calls;
        for (int i = 0; i < 240; ++i) {
            // A few calls just outside the month.
            QDate day = kFirstDay.addDays(random.bounded(-1, 32));
            QTime time(random.bounded(23), random.bounded(60));
            // One record in three is a later leg of the call before (a ring group, a transfer),
            // another extension or user on the same day, a little later; some calls have three
            // legs, some go on past midnight, at the month's ends too.
            QString key = QStringLiteral("K%1").arg(i);
            if (i % 3 == 2 || i % 12 == 1) {
                const CallRow &before = std::get<CallRow>(calls.back());
                day = before.dataFinal;
                time = before.horaFinal.addSecs(30);
                key = before.chaveChamada;
                if (i % 7 == 0 || time < before.horaFinal) {
                    day = day.addDays(1);
                    time = QTime(0, random.bounded(10));
                }
            }
            CallRow call = callOf(ramais[random.bounded(5)], codes[random.bounded(5)], day, time,
                                  random.bounded(1, 900), numbers[random.bounded(7)]);
            call.chaveChamada = key;
            call.direcao = directions[random.bounded(4)];
            if (call.direcao == u"E")
                call.atendida = random.bounded(3) > 0;
            calls.emplace_back(call);
        }
        // The legs in two batches, some later legs in the batch after their first's.
        std::vector<CaptureOutcome> late(calls.begin() + 200, calls.end());
        calls.resize(200);
        CapturedCalls(*rig.store).storeCaptured(calls, {}, QStringLiteral("pc1"));
        CapturedCalls(*rig.store).storeCaptured(late, {}, QStringLiteral("pc1"));
        rig.price();
        // Some legs deleted, first legs and later ones; some rated again.
        QSqlQuery changes(rig.store->database());
        QVERIFY(changes.exec(QStringLiteral("DELETE FROM Tbl_Simples WHERE Cod % 17 = 5")));
        QVERIFY(changes.exec(QStringLiteral("UPDATE Tbl_Simples SET Custo = Custo + 300, Classe "
                                            "= 'VC1' WHERE Cod % 5 = 1 AND Direcao <> 'I'")));
        QCOMPARE(legSummaryDifferences(*rig.store), 0);
        rig.openPortal(ramais);
    }
    Rig &rig = *g_many;
    Question asCalls = question;
    asCalls.view = CallView::Calls;
    const CallQuery::Totals calls = CallQuery(*rig.store, asCalls.filter()).totals();
    const CallQuery::Totals legs = CallQuery(*rig.store, question.filter()).totals();
    // Each question finds calls of several legs.
    QVERIFY(legs.calls == 0 || legs.calls > calls.calls);
    for (const Question &asked : {question, asCalls}) {
        const CallQuery::Totals &totals = asked.view == CallView::Calls ? calls : legs;
        const QString expected = said(totals);
        QCOMPARE(said(rig.exportTotals(asked)), expected);
        QCOMPARE(rig.exported(asked).size(), totals.calls);
        QCOMPARE(said(rig.portalTotals(asked)), expected);
        const Figures charted = rig.chartTotals(asked);
        QCOMPARE(said(Figures{charted.calls, totals.seconds, charted.costUnits}), expected);
    }
    // The missed calls, and those returned, in the query window, the portal's calls and its
    // missed calls' figures.
    CallFilter missed = asCalls.filter();
    missed.missed = CallFilter::Missed::All;
    const qint64 allMissed = CallQuery(*rig.store, missed).totals().calls;
    missed.missed = CallFilter::Missed::Returned;
    const qint64 returned = CallQuery(*rig.store, missed).totals().calls;
    const QJsonObject figures =
        rig.portalJson(QStringLiteral("/api/chamadas-perdidas?") + asCalls.parameters());
    QCOMPARE(figures.value(QStringLiteral("perdidas")).toInteger(), allMissed);
    QCOMPARE(figures.value(QStringLiteral("retornadas")).toInteger(), returned);
    QCOMPARE(rig.portalJson(QStringLiteral("/api/chamadas?") + asCalls.parameters() +
                            QStringLiteral("&perdidas=retornadas"))
                 .value(QStringLiteral("chamadas"))
                 .toInteger(),
             returned);
    // The cost reports count calls.
    if (question.askedOfReports()) {
        const QString expected = said(calls);
        QCOMPARE(said(rig.reportTotals(ReportRequest::Kind::CustosSetor, question)), expected);
        if (question.setor.isEmpty())
            QCOMPARE(said(rig.reportTotals(ReportRequest::Kind::CustosUsuario, question)),
                     expected);
    }
}

void TestFrontsAgree::cleanupTestCase()
{
    g_many.reset();
}

QTEST_MAIN(TestFrontsAgree)
#include "tst_frontsagree.moc"
