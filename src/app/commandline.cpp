#include "commandline.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

const QString kDateFormat = QStringLiteral("AAAA-MM-DD");

QCommandLineOption flag(const QString &name)
{
    return QCommandLineOption(name);
}

QCommandLineOption valued(const QString &name, const QString &valueName)
{
    return QCommandLineOption(name, QString(), valueName);
}

// QCommandLineParser explains its errors in English; the operator reads Portuguese.
QString parserError(const QCommandLineParser &parser)
{
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        return QStringLiteral("opção desconhecida: %1%2")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    const QRegularExpressionMatch quoted =
        QRegularExpression(QStringLiteral("'([^']+)'")).match(parser.errorText());
    if (quoted.hasMatch())
        return QStringLiteral("falta o valor de %1").arg(quoted.captured(1));
    return parser.errorText();
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption config = valued(QStringLiteral("config"), QStringLiteral("ARQUIVO"));
    const QCommandLineOption capture = flag(QStringLiteral("capture"));
    const QCommandLineOption replay = valued(QStringLiteral("replay"), QStringLiteral("ARQUIVO"));
    const QCommandLineOption reportPdf =
        valued(QStringLiteral("report-pdf"), QStringLiteral("ARQUIVO"));
    const QCommandLineOption importUsers =
        valued(QStringLiteral("import-users"), QStringLiteral("ARQUIVO"));
    const QCommandLineOption importExtensions =
        valued(QStringLiteral("import-extensions"), QStringLiteral("ARQUIVO"));
    const QCommandLineOption importParadox =
        valued(QStringLiteral("import-paradox"), QStringLiteral("PASTA"));
    const QCommandLineOption importTariffs =
        valued(QStringLiteral("import-tariffs"), QStringLiteral("ARQUIVO"));
    const QCommandLineOption classify =
        valued(QStringLiteral("classify"), QStringLiteral("NÚMERO"));
    const QCommandLineOption duration =
        valued(QStringLiteral("duration"), QStringLiteral("H:MM:SS"));
    const QCommandLineOption date = valued(QStringLiteral("date"), kDateFormat);
    const QCommandLineOption rerate = flag(QStringLiteral("rerate"));
    const QCommandLineOption checkLayout =
        valued(QStringLiteral("check-layout"), QStringLiteral("LEIAUTE"));
    const QCommandLineOption senha = valued(QStringLiteral("senha"), QStringLiteral("CÓDIGO"));
    const QCommandLineOption ramal = valued(QStringLiteral("ramal"), QStringLiteral("RAMAL"));
    const QCommandLineOption geral = flag(QStringLiteral("geral"));
    const QCommandLineOption custosSetor = flag(QStringLiteral("custos-setor"));
    const QCommandLineOption custosUsuario = flag(QStringLiteral("custos-usuario"));
    const QCommandLineOption inicio = valued(QStringLiteral("inicio"), kDateFormat);
    const QCommandLineOption fim = valued(QStringLiteral("fim"), kDateFormat);
    const QCommandLineOption exportCsv =
        valued(QStringLiteral("export-csv"), QStringLiteral("ARQUIVO"));
    const QCommandLineOption setor = valued(QStringLiteral("setor"), QStringLiteral("SETOR"));
    const QCommandLineOption windows1252 = flag(QStringLiteral("windows-1252"));
    const QCommandLineOption monthlyReports = flag(QStringLiteral("monthly-reports"));

    QCommandLineParser parser;
    parser.addOptions(
        {help,        version,          config,        capture,       replay,    reportPdf,
         importUsers, importExtensions, importParadox, importTariffs, classify,  duration,
         date,        rerate,           checkLayout,   senha,         ramal,     geral,
         custosSetor, custosUsuario,    inicio,        fim,           exportCsv, setor,
         windows1252, monthlyReports});

    ParsedCommandLine parsed;
    CommandLine &line = parsed.commandLine;
    auto fail = [&](const QString &error) {
        parsed.error = error;
        return parsed;
    };
    if (!parser.parse(arguments))
        return fail(parserError(parser));
    // Only --check-layout takes a second value: the sample file after the layout's name.
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(checkLayout)) {
        if (positional.isEmpty())
            return fail(QStringLiteral("falta o arquivo de amostra de --check-layout"));
        line.layoutName = parser.value(checkLayout);
        line.layoutSample = positional.constFirst();
    }
    if (positional.size() > (parser.isSet(checkLayout) ? 1 : 0))
        return fail(QStringLiteral("argumento inesperado: ") +
                    positional.mid(parser.isSet(checkLayout) ? 1 : 0).join(u' '));

    const std::pair<const QCommandLineOption *, CommandLine::Mode> modes[] = {
        {&capture, CommandLine::Mode::Capture},
        {&replay, CommandLine::Mode::Replay},
        {&reportPdf, CommandLine::Mode::ReportPdf},
        {&importUsers, CommandLine::Mode::ImportUsers},
        {&importExtensions, CommandLine::Mode::ImportExtensions},
        {&importParadox, CommandLine::Mode::ImportParadox},
        {&importTariffs, CommandLine::Mode::ImportTariffs},
        {&classify, CommandLine::Mode::Classify},
        {&rerate, CommandLine::Mode::Rerate},
        {&checkLayout, CommandLine::Mode::CheckLayout},
        {&exportCsv, CommandLine::Mode::ExportCsv},
        {&monthlyReports, CommandLine::Mode::MonthlyReports}};
    // Help and version answer whatever else is said.
    for (const QCommandLineOption *answer : {&help, &version}) {
        if (parser.isSet(*answer)) {
            line.mode = answer == &help ? CommandLine::Mode::Help : CommandLine::Mode::Version;
            return parsed;
        }
    }
    QStringList chosen;
    for (const auto &[option, mode] : modes) {
        if (parser.isSet(*option)) {
            chosen << QStringLiteral("--") + option->names().constLast();
            line.mode = mode;
        }
    }
    if (chosen.size() > 1)
        return fail(
            QStringLiteral("escolha um só modo: %1").arg(chosen.join(QStringLiteral(", "))));

    line.configFile = parser.value(config);
    line.replayFile = parser.value(replay);
    line.reportFile = parser.value(reportPdf);
    for (const QCommandLineOption *import :
         {&importUsers, &importExtensions, &importParadox, &importTariffs}) {
        if (parser.isSet(*import))
            line.importPath = parser.value(*import);
    }
    for (const QCommandLineOption *valuedOption :
         {&config, &replay, &reportPdf, &importUsers, &importExtensions, &importParadox,
          &importTariffs, &classify, &duration, &date, &checkLayout, &exportCsv, &setor}) {
        if (parser.isSet(*valuedOption) && parser.value(*valuedOption).isEmpty())
            return fail(
                QStringLiteral("falta o valor de --%1").arg(valuedOption->names().constFirst()));
    }

    for (const QCommandLineOption *option : {&duration, &date}) {
        if (parser.isSet(*option) && line.mode != CommandLine::Mode::Classify) {
            return fail(
                QStringLiteral("--%1 vale só com --classify").arg(option->names().constFirst()));
        }
    }
    if (line.mode == CommandLine::Mode::Classify) {
        line.number = parser.value(classify);
        if (parser.isSet(duration))
            line.duration = parser.value(duration);
        if (parser.isSet(date)) {
            line.date = QDate::fromString(parser.value(date), Qt::ISODate);
            if (!line.date.isValid()) {
                return fail(QStringLiteral("data inválida em --date: \"%1\" (use %2)")
                                .arg(parser.value(date), kDateFormat));
            }
        }
    }
    const bool exports = line.mode == CommandLine::Mode::ExportCsv;
    for (const QCommandLineOption *option : {&setor, &windows1252}) {
        if (parser.isSet(*option) && !exports) {
            return fail(
                QStringLiteral("--%1 vale só com --export-csv").arg(option->names().constFirst()));
        }
    }
    const bool takesPeriod = line.mode == CommandLine::Mode::ReportPdf ||
                             line.mode == CommandLine::Mode::Rerate || exports;
    const QCommandLineOption *reportOptions[] = {&senha,         &ramal,  &geral, &custosSetor,
                                                 &custosUsuario, &inicio, &fim};
    if (!takesPeriod) {
        for (const QCommandLineOption *option : reportOptions) {
            if (parser.isSet(*option)) {
                return fail(QStringLiteral("--%1 vale só com --report-pdf")
                                .arg(option->names().constFirst()));
            }
        }
        return parsed;
    }

    for (const QCommandLineOption *required : {&inicio, &fim}) {
        if (!parser.isSet(*required) || parser.value(*required).isEmpty())
            return fail(QStringLiteral("falta --%1").arg(required->names().constFirst()));
    }
    if (exports) {
        line.exportFile = parser.value(exportCsv);
        line.setor = parser.value(setor);
        line.windows1252 = parser.isSet(windows1252);
        for (const QCommandLineOption *option : {&geral, &custosSetor, &custosUsuario}) {
            if (parser.isSet(*option)) {
                return fail(QStringLiteral("--%1 vale só com --report-pdf")
                                .arg(option->names().constFirst()));
            }
        }
    }
    if (line.mode == CommandLine::Mode::Rerate) {
        for (const QCommandLineOption *option :
             {&senha, &ramal, &geral, &custosSetor, &custosUsuario}) {
            if (parser.isSet(*option)) {
                return fail(QStringLiteral("--%1 vale só com --report-pdf")
                                .arg(option->names().constFirst()));
            }
        }
    }
    const int kinds = int(parser.isSet(senha)) + int(parser.isSet(ramal)) +
                      int(parser.isSet(geral)) + int(parser.isSet(custosSetor)) +
                      int(parser.isSet(custosUsuario));
    if (kinds != 1 && line.mode == CommandLine::Mode::ReportPdf)
        return fail(QStringLiteral("diga um relatório: --senha CÓDIGO, --ramal RAMAL, --geral, "
                                   "--custos-setor ou --custos-usuario"));
    ReportRequest &report = line.report;
    line.ramal = parser.value(ramal);
    line.senha = parser.value(senha);
    if (parser.isSet(ramal)) {
        report.kind = ReportRequest::Kind::PorRamal;
        report.code = parser.value(ramal);
    } else if (parser.isSet(geral)) {
        report.kind = ReportRequest::Kind::Geral;
    } else if (parser.isSet(custosSetor)) {
        report.kind = ReportRequest::Kind::CustosSetor;
    } else if (parser.isSet(custosUsuario)) {
        report.kind = ReportRequest::Kind::CustosUsuario;
    } else {
        report.kind = ReportRequest::Kind::PorSenha;
        report.code = parser.value(senha);
    }
    for (const auto &[date, option] :
         {std::pair{&report.inicio, &inicio}, std::pair{&report.fim, &fim}}) {
        *date = QDate::fromString(parser.value(*option), Qt::ISODate);
        if (!date->isValid()) {
            return fail(QStringLiteral("data inválida em --%1: \"%2\" (use %3)")
                            .arg(option->names().constFirst(), parser.value(*option), kDateFormat));
        }
    }
    if (report.inicio > report.fim) {
        return fail(QStringLiteral("o período começa depois de terminar: --inicio %1 é depois de "
                                   "--fim %2")
                        .arg(parser.value(inicio), parser.value(fim)));
    }
    return parsed;
}

QString versionText()
{
    return QStringLiteral("bilhetador %1").arg(QStringLiteral(BILHETADOR_VERSION));
}

QString helpText()
{
    return QStringLiteral(
        "Uso: bilhetador [MODO] [--config ARQUIVO]\n"
        "\n"
        "Registra as chamadas que a central telefônica escreve na sua saída de bilhetagem,\n"
        "guarda cada chamada no banco de dados e imprime relatórios.\n"
        "\n"
        "Modos (um de cada vez; sem nenhum, abre a janela principal):\n"
        "  --capture              captura sem janela até receber SIGTERM ou SIGINT: o serviço\n"
        "                         de um PC sem área de trabalho\n"
        "  --replay ARQUIVO       grava o que um arquivo do diário de recepção tem além do que o\n"
        "                         banco já tem dele, e termina\n"
        "  --report-pdf ARQUIVO   escreve um relatório em PDF, sem janela; com um destes:\n"
        "      --senha CÓDIGO       as chamadas feitas com um código de usuário\n"
        "      --ramal RAMAL        as chamadas de um ramal\n"
        "      --geral              todas as chamadas do período\n"
        "      --custos-setor       o custo por setor, com os usuários de cada um\n"
        "      --custos-usuario     o custo por usuário, do maior para o menor\n"
        "    e o período, os dois dias incluídos:\n"
        "      --inicio AAAA-MM-DD  o primeiro dia\n"
        "      --fim AAAA-MM-DD     o último dia\n"
        "  --import-users ARQUIVO       inclui ou atualiza os usuários de uma planilha\n"
        "                               (Usuario;Nome;Setor, separada por ponto e vírgula)\n"
        "  --import-extensions ARQUIVO  o mesmo para os ramais (Ramal;Nome;Setor)\n"
        "  --import-paradox PASTA       importa Usuarios.DB e Tbl_Simples.db de uma instalação\n"
        "                               antiga; importar de novo não repete nada\n"
        "  --import-tariffs ARQUIVO     inclui ou troca tarifas de uma planilha (Classe;\n"
        "                               "
        "Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia)\n"
        "  --classify NÚMERO            mostra CLASSE;CUSTO de um número discado, com a\n"
        "                               configuração e as tarifas gravadas; com ele:\n"
        "      --duration H:MM:SS         a duração (padrão 0:01:00)\n"
        "      --date AAAA-MM-DD          o dia (padrão hoje)\n"
        "  --rerate                     calcula de novo classe e custo das chamadas do período\n"
        "                               (--inicio e --fim), em lotes, sem parar a captura\n"
        "  --check-layout LEIAUTE ARQUIVO  mostra, para cada linha de um arquivo de amostra,\n"
        "                               os campos em que o leiaute a decodifica, ou por que\n"
        "                               ela é ignorada ou rejeitada; LEIAUTE é o nome de um\n"
        "                               leiaute embutido (padrao, panasonic-smdr,\n"
        "                               avaya-ipoffice, asterisk-csv), de um arquivo\n"
        "                               NOME.conf em ~/.config/bilhetador/layouts, ou o\n"
        "                               caminho de um arquivo de leiaute\n"
        "  --export-csv ARQUIVO         grava as chamadas do período (--inicio e --fim) numa\n"
        "                               planilha separada por ponto e vírgula (UTF-8 com BOM);\n"
        "                               só as de um ramal, um código ou um setor com:\n"
        "      --ramal RAMAL, --senha CÓDIGO, --setor SETOR\n"
        "      --windows-1252             grava em Windows-1252 em vez de UTF-8\n"
        "  --monthly-reports            grava os relatórios de custo por setor e por usuário\n"
        "                               do mês anterior (PDF) e as suas chamadas (planilha)\n"
        "                               na pasta [Reports] monthlyFolder; o que o timer\n"
        "                               bilhetador-relatorio-mensal roda no dia 1.º\n"
        "  -h, --help             mostra esta ajuda\n"
        "  -v, --version          mostra a versão\n"
        "\n"
        "Em todos os modos:\n"
        "  --config ARQUIVO       o arquivo de configuração; sem ele, o da variável\n"
        "                         BILHETADOR_CONFIG ou bilhetador/bilhetador.conf em\n"
        "                         $XDG_CONFIG_HOME (padrão ~/.config)\n"
        "\n"
        "Exemplos:\n"
        "  bilhetador\n"
        "  bilhetador --capture --config /etc/bilhetador/bilhetador.conf\n"
        "  bilhetador --replay ~/.local/share/bilhetador/journal/2026-12-15.raw\n"
        "  bilhetador --report-pdf relatorio.pdf --senha 0042 --inicio 2026-12-01 --fim "
        "2026-12-31\n"
        "  bilhetador --report-pdf ramal.pdf --ramal 2001 --inicio 2026-12-01 --fim 2026-12-31\n"
        "  bilhetador --report-pdf geral.pdf --geral --inicio 2026-12-01 --fim 2026-12-31\n"
        "  bilhetador --import-users usuarios.csv\n"
        "  bilhetador --import-paradox /mnt/antigo/dados\n"
        "  bilhetador --import-tariffs tarifas.csv\n"
        "  bilhetador --classify 002111987654321 --duration 0:02:30\n"
        "  bilhetador --rerate --inicio 2026-12-01 --fim 2026-12-31\n"
        "  bilhetador --check-layout panasonic-smdr amostra.txt\n"
        "  bilhetador --export-csv dezembro.csv --inicio 2026-12-01 --fim 2026-12-31 --setor "
        "Vendas\n"
        "\n"
        "Saída: 0 feito; 1 o banco, um arquivo ou a porta falhou, ou nada foi importado (o\n"
        "motivo vai para a saída de erros); 2 um argumento ou a configuração é inválida.\n");
}
