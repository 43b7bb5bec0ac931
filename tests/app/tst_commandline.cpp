#include "commandline.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// The one command line: each mode and its values, the errors an operator makes, and the answers
// that must come without a display.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void modes_data();
    void modes();
    void errors_data();
    void errors();
    void tokenActions();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void manualPageHasEveryOption();
};

Q_DECLARE_METATYPE(CommandLine::Mode)

void TestCommandLine::modes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Mode>("mode");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("file");
    using Mode = CommandLine::Mode;
    QTest::newRow("window") << QStringList{} << Mode::Window << ""
                            << "";
    QTest::newRow("window with settings")
        << QStringList{"--config", "/srv/b.conf"} << Mode::Window << "/srv/b.conf"
        << "";
    QTest::newRow("help") << QStringList{"--help"} << Mode::Help << ""
                          << "";
    QTest::newRow("help wins over a bad report")
        << QStringList{"-h", "--report-pdf", "x.pdf"} << Mode::Help << ""
        << "";
    QTest::newRow("version") << QStringList{"-v"} << Mode::Version << ""
                             << "";
    QTest::newRow("capture") << QStringList{"--capture", "--config=/etc/b.conf"} << Mode::Capture
                             << "/etc/b.conf"
                             << "";
    QTest::newRow("replay") << QStringList{"--replay", "2026-12-15.raw"} << Mode::Replay << ""
                            << "2026-12-15.raw";
    QTest::newRow("report") << QStringList{"--report-pdf", "r.pdf",      "--ramal", "2001",
                                           "--inicio",     "2026-12-01", "--fim",   "2026-12-31"}
                            << Mode::ReportPdf << ""
                            << "r.pdf";
    QTest::newRow("export") << QStringList{"--export-csv", "d.csv",         "--inicio",
                                           "2026-12-01",   "--fim",         "2026-12-31",
                                           "--setor",      "Vendas",        "--ramal",
                                           "2001",         "--windows-1252"}
                            << Mode::ExportCsv << ""
                            << "d.csv";
    QTest::newRow("export workbook")
        << QStringList{"--export-xlsx", "d.xlsx", "--inicio", "2026-12-01", "--fim", "2026-12-31"}
        << Mode::ExportXlsx << ""
        << "d.xlsx";
    QTest::newRow("monthly reports")
        << QStringList{"--monthly-reports"} << Mode::MonthlyReports << ""
        << "";
    QTest::newRow("check layout") << QStringList{"--check-layout", "avaya-ipoffice", "amostra.txt"}
                                  << Mode::CheckLayout << ""
                                  << "amostra.txt";
}

void TestCommandLine::modes()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(QString, config);
    QFETCH(QString, file);
    const ParsedCommandLine parsed = parseCommandLine(QStringList{"bilhetador"} + arguments);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.commandLine.mode, mode);
    QCOMPARE(parsed.commandLine.configFile, config);
    const CommandLine &line = parsed.commandLine;
    QCOMPARE(mode == CommandLine::Mode::Replay        ? line.replayFile
             : mode == CommandLine::Mode::CheckLayout ? line.layoutSample
             : mode == CommandLine::Mode::ExportCsv || mode == CommandLine::Mode::ExportXlsx
                 ? line.exportFile
                 : line.reportFile,
             file);
    if (mode == CommandLine::Mode::ExportCsv) {
        QCOMPARE(line.setor, "Vendas");
        QCOMPARE(line.ramal, "2001");
        QCOMPARE(line.senha, QString());
        QVERIFY(line.windows1252);
        QCOMPARE(line.report.inicio, QDate(2026, 12, 1));
    }
    if (mode == CommandLine::Mode::CheckLayout)
        QCOMPARE(line.layoutName, "avaya-ipoffice");
    if (mode == CommandLine::Mode::ReportPdf) {
        QCOMPARE(line.report.kind, ReportRequest::Kind::PorRamal);
        QCOMPARE(line.report.code, "2001");
        QCOMPARE(line.report.inicio, QDate(2026, 12, 1));
        QCOMPARE(line.report.fim, QDate(2026, 12, 31));
    }
}

// The token's action, then its login, then its name and last day as options.
void TestCommandLine::tokenActions()
{
    const CommandLine added = parseCommandLine({"bilhetador", "--web-user", "token", "add", "ana",
                                                "--nome", " planilhas ", "--expira", "2027-12-31"})
                                  .commandLine;
    QCOMPARE(added.mode, CommandLine::Mode::WebUser);
    QCOMPARE(added.webUserAction, "token");
    QCOMPARE(added.tokenAction, "add");
    QCOMPARE(added.webUserLogin, "ana");
    QCOMPARE(added.nome, "planilhas");
    QCOMPARE(added.expira, QDate(2027, 12, 31));
    const ParsedCommandLine listed =
        parseCommandLine({"bilhetador", "--web-user", "token", "list"});
    QCOMPARE(listed.error, QString());
    QCOMPARE(listed.commandLine.tokenAction, "list");
}

void TestCommandLine::errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown option") << QStringList{"--captura"} << "opção desconhecida: --captura";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "opção desconhecida: -x";
    QTest::newRow("missing value")
        << QStringList{"--capture", "--config"} << "falta o valor de --config";
    QTest::newRow("empty value") << QStringList{"--replay="} << "falta o valor de --replay";
    QTest::newRow("stray word") << QStringList{"relatorio"} << "argumento inesperado: relatorio";
    QTest::newRow("layout without sample") << QStringList{"--check-layout", "padrao"}
                                           << "falta o arquivo de amostra de --check-layout";
    QTest::newRow("layout with two samples")
        << QStringList{"--check-layout", "padrao", "a.txt", "b.txt"}
        << "argumento inesperado: b.txt";
    QTest::newRow("export without period")
        << QStringList{"--export-csv", "d.csv", "--inicio", "2026-12-01"} << "falta --fim";
    QTest::newRow("department filter without export")
        << QStringList{"--report-pdf", "r.pdf",      "--geral", "--setor",   "Vendas",
                       "--inicio",     "2026-12-01", "--fim",   "2026-12-31"}
        << "--setor vale só com --export-csv, --export-xlsx, --chart ou --web-user";
    QTest::newRow("a report kind with export")
        << QStringList{"--export-csv", "d.csv", "--geral",   "--inicio",
                       "2026-12-01",   "--fim", "2026-12-31"}
        << "--geral vale só com --report-pdf";
    QTest::newRow("two modes") << QStringList{"--capture", "--replay", "a.raw"}
                               << "escolha um só modo: --capture, --replay";
    QTest::newRow("report option without report")
        << QStringList{"--capture", "--senha", "1"}
        << "--senha vale só com --report-pdf, --export-csv, --export-xlsx, --chart ou --web-user";
    QTest::newRow("a period without a mode")
        << QStringList{"--inicio", "2026-12-01"}
        << "--inicio vale só com --report-pdf, --rerate, --export-csv, --export-xlsx ou --chart";
    QTest::newRow("a report option with rerate")
        << QStringList{"--rerate", "--geral", "--inicio", "2026-12-01", "--fim", "2026-12-31"}
        << "--geral vale só com --report-pdf";
    QTest::newRow("report without period")
        << QStringList{"--report-pdf", "r.pdf", "--geral"} << "falta --inicio";
    QTest::newRow("report without kind")
        << QStringList{"--report-pdf", "r.pdf", "--inicio", "2026-12-01", "--fim", "2026-12-31"}
        << "diga um relatório: --senha CÓDIGO, --ramal RAMAL, --geral, --custos-setor ou "
           "--custos-usuario";
    QTest::newRow("web user without login") << QStringList{"--web-user", "add", "--papel", "gestor"}
                                            << "falta o login de --web-user add";
    QTest::newRow("web user, unknown action")
        << QStringList{"--web-user", "mudar", "ana"}
        << "--web-user pede add, remove, list, totp ou token, não \"mudar\"";
    QTest::newRow("token, unknown action") << QStringList{"--web-user", "token", "mudar"}
                                           << "--web-user token pede add, remove ou list, não "
                                              "\"mudar\"";
    QTest::newRow("token without login")
        << QStringList{"--web-user", "token", "add"} << "falta o login de --web-user token add";
    QTest::newRow("token without name") << QStringList{"--web-user", "token", "remove", "ana"}
                                        << "--web-user token remove pede --nome: o nome do token";
    QTest::newRow("token, a role")
        << QStringList{"--web-user", "token", "add", "ana", "--nome", "x", "--papel", "gestor"}
        << "--papel vale só com --web-user add";
    QTest::newRow("token, bad day")
        << QStringList{"--web-user", "token", "add", "ana", "--nome", "x", "--expira", "31/12/2027"}
        << "data inválida em --expira: \"31/12/2027\" (use AAAA-MM-DD)";
    QTest::newRow("expiry on a person")
        << QStringList{"--web-user", "add", "ana", "--papel", "gestor", "--expira", "2027-12-31"}
        << "--expira vale só com --web-user token add";
    QTest::newRow("token list, a login")
        << QStringList{"--web-user", "token", "list", "ana"} << "argumento inesperado: ana";
    QTest::newRow("web user without role")
        << QStringList{"--web-user", "add", "ana"}
        << "--web-user add pede --papel administrador, gestor ou usuario";
    QTest::newRow("web user, a role on removal")
        << QStringList{"--web-user", "remove", "ana", "--papel", "gestor"}
        << "--papel vale só com --web-user add";
    QTest::newRow("web user, switching off without totp")
        << QStringList{"--web-user", "remove", "ana", "--desligar"}
        << "--desligar vale só com --web-user totp";
    QTest::newRow("unknown chart")
        << QStringList{"--chart",  "pizza",      "--png", "g.png",
                       "--inicio", "2026-12-01", "--fim", "2026-12-31"}
        << "gráfico desconhecido: \"pizza\" (são chamadas-por-dia, chamadas-por-hora, "
           "entrada-saida-por-hora, ramais-chamadas, ramais-duracao, ramais-custo, "
           "usuarios-chamadas, usuarios-duracao, usuarios-custo, custo-por-setor)";
    QTest::newRow("chart without image")
        << QStringList{"--chart", "ramais-custo", "--inicio", "2026-12-01", "--fim", "2026-12-31"}
        << "falta --png: a imagem onde o gráfico fica";
    QTest::newRow("chart without period")
        << QStringList{"--chart", "ramais-custo", "--png", "g.png"} << "falta --inicio";
    QTest::newRow("bad date") << QStringList{"--report-pdf", "r.pdf", "--geral",   "--inicio",
                                             "01/12/2026",   "--fim", "2026-12-31"}
                              << "data inválida em --inicio: \"01/12/2026\" (use AAAA-MM-DD)";
    QTest::newRow("start after end")
        << QStringList{"--report-pdf", "r.pdf", "--geral",   "--inicio",
                       "2026-12-31",   "--fim", "2026-12-01"}
        << "o período começa depois de terminar: --inicio 2026-12-31 é depois de --fim 2026-12-01";
}

void TestCommandLine::errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QCOMPARE(parseCommandLine(QStringList{"bilhetador"} + arguments).error, error);
}

void TestCommandLine::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errorOutput");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Uso: bilhetador [MODO]"
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QStringLiteral("bilhetador %1\n").arg(BILHETADOR_VERSION) << "";
    QTest::newRow("unknown option")
        << QStringList{"--xyz"} << 2 << ""
        << "bilhetador: opção desconhecida: --xyz (veja bilhetador --help)\n";
    QTest::newRow("list layouts")
        << QStringList{"--list-layouts"} << 0
        << "padrao\tregistro de 65 caracteres terminado por CR\n"
           "3cx\t3CX Phone System (CDR, campos na ordem da lista do 3CX)\n"
           "alcatel-4200\tAlcatel 4200 (tíquetes V24, ordem antiga)\n"
           "alcatel-omnipcx-office\tAlcatel-Lucent OmniPCX Office (tíquetes V24)\n"
           "asterisk-csv\tAsterisk (cdr_csv, Master.csv, 16 a 21 campos)\n"
           "avaya-ipoffice\tAvaya IP Office (SMDR, 30 a 37 campos)\n"
           "cisco-cucm\tCisco Unified Communications Manager (arquivos CDR)\n"
           "mitel-mivoice\tMitel MiVoice Business, 3300 ICP (SMDR, 90 colunas)\n"
           "mitel-mivoice-extended\tMitel MiVoice Business, 3300 ICP (SMDR, Extended Digit "
           "Length)\n"
           "nec-neax\tNEC NEAX2000 IPS, NEAX2400, NEAX7400 (SMDR !KA/!KE entre STX e ETX)\n"
           "nec-sv\tNEC SV8100, SV9100, SL1000, SL1100, SL2100 (SMDR com data)\n"
           "panasonic-kxtd\tPanasonic KX-TD816, KX-TD1232 (SMDR)\n"
           "panasonic-kxtea\tPanasonic KX-TEA308, KX-TEB308, KX-TEM824, KX-TES824, KX-TA (SMDR)\n"
           "panasonic-smdr\tPanasonic KX-TDA, KX-TDE, KX-NS (SMDR, Pattern A)\n"
           "panasonic-smdr-b\tPanasonic KX-TDA, KX-TDE, KX-NS (SMDR, Pattern B)\n"
           "panasonic-smdr-c\tPanasonic KX-TDA, KX-TDE, KX-NS (SMDR, Pattern C)\n"
           "siemens-hipath-3000\tSiemens/Unify HiPath 3000, Hicom 150 E (formato comprimido, "
           "colunas fixas)\n"
           "siemens-hipath-3750\tSiemens/Unify HiPath 3000, 3750, Hicom 150 E (formato comprimido, "
           "separado por |)\n"
        << "";
    QTest::newRow("check layout")
        << QStringList{"--check-layout", "panasonic-smdr",
                       QStringLiteral(BILHETADOR_SOURCE_DIR
                                      "/tests/core/layouts/panasonic-smdr.txt")}
        << 0
        << "linha 1: ignorada (não é um bilhete neste leiaute)\n"
           "linha 2: ignorada (não é um bilhete neste leiaute)\n"
           "linha 3: Ramal=\"1200\" Tronco=\"01\" Data_Final=\"01/12/2026\" "
           "Hora_Final=\"10:03:00\" Duracao=\"0:01:05\" Numero_Disc=\"01133224455\" "
           "Cod_Usuario=\"0042\" Tipo_Chamada=\"\" Direcao=\"S\" Atendida=\"1\" Toque=\"5\" "
           "Secreta=\"0\"\n"
           "linha 4: Ramal=\"1201\" Tronco=\"02\" Data_Final=\"01/12/2026\" "
           "Hora_Final=\"13:07:00\" Duracao=\"0:12:05\" Numero_Disc=\"ABC COMPANY12345678\" "
           "Cod_Usuario=\"\" Tipo_Chamada=\"\" Direcao=\"E\" Atendida=\"1\" Toque=\"5\" "
           "Secreta=\"0\"\n"
        << "";
    // A date that reads only month first, where the layout puts the day first.
    QTest::newRow("check layout, dates the other way round")
        << QStringList{"--check-layout", "panasonic-kxtd",
                       QStringLiteral(BILHETADOR_SOURCE_DIR
                                      "/tests/core/layouts/panasonic-kxtd.txt")}
        << 0
        << QStringLiteral("…linha 8: rejeitada: Data inválida no bilhete: \"12/24/26\"\n"
                          "Leiaute panasonic-kxtd: 8 linhas; 4 bilhetes, 3 ignoradas, "
                          "1 rejeitadas.\n"
                          "A central escreve as datas com o mês antes do dia: 1 bilhetes da "
                          "amostra só têm data válida assim, e nenhum só com o dia antes do mês. "
                          "Ponha dateOrder=month-day no grupo [Input] das configurações e leia a "
                          "amostra de novo.\n")
        << "";
}

void TestCommandLine::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, errorOutput);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(display));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BILHETADOR_BINARY), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    // An expected output that starts with "…" is the end of what is printed.
    if (output.startsWith(u'…'))
        QCOMPARE(printed.right(output.size() - 1), output.mid(1));
    else
        QCOMPARE(printed.left(output.size()), output);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), errorOutput);
}

void TestCommandLine::manualPageHasEveryOption()
{
    QFile page(QStringLiteral(BILHETADOR_SOURCE_DIR "/dist/bilhetador.1"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // troff writes a hyphen in an option as "\-".
    const QString manual = QString::fromUtf8(page.readAll()).remove(u'\\');
    const QString help = helpText();
    QRegularExpressionMatchIterator options =
        QRegularExpression(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*")).globalMatch(help);
    int count = 0;
    for (; options.hasNext(); ++count) {
        const QString option = options.next().captured();
        QVERIFY2(manual.contains(option), qPrintable(option));
    }
    QVERIFY(count >= 12);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
