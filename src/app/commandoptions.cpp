/*
 * Holds the table of command line options and derives from it the lookups, the option names quoted
 * in messages and the option lines of --help. makeOptions() writes the table out, commandOptions()
 * builds it once and keeps it for the life of the program, and the other functions walk that one
 * list. The order of the entries therefore decides the order of the help lines and of the names
 * modeOptionNames() joins. Whether an entry chooses a mode, is taken by some modes or neither
 * settles which half of the help it lands in.
 */
#include "commandoptions.h"

#include <QStringList>

namespace {

using Mode = CommandLine::Mode;

// Placeholders shown as the value's name in --help. They are namespace-scope objects, ready before
// main() but not for certain before another file's static objects, so commandOptions() should not
// be called from such an initializer: the table could copy strings not yet made.
const QString kDate = QStringLiteral("AAAA-MM-DD");
// Names a path without saying which way the data goes: --replay reads the file, --backup writes
// it.
const QString kFile = QStringLiteral("ARQUIVO");

// Entries stand as the help shows them, modes at depth 0 and the options that go with them at
// depth 1 below. An option shared by several modes has a single entry, placed under one of them. A
// second entry with the same name would never be returned by commandOption(), which stops at the
// first match.
QList<CommandOption> makeOptions()
{
    // The modes that work on a range of days and so take --inicio and --fim; a mode added here
    // gets both at once. The two are printed under --report-pdf, which is why the help texts of
    // --rerate, --export-csv and --chart refer to them by name.
    const QList<Mode> period = {Mode::ReportPdf, Mode::Rerate, Mode::ExportCsv, Mode::Chart};
    // Wider than its name: --chart and --web-user take --senha and --ramal too. For --web-user
    // these do not filter calls but give the codes and extensions whose calls a person with the
    // role usuario may see. --setor does not use this list; its own entry leaves out --report-pdf.
    const QList<Mode> reportOrExport = {Mode::ReportPdf, Mode::ExportCsv, Mode::Chart,
                                        Mode::WebUser};
    // Each entry fills CommandOption by position: name, short name, value name, help, chosen mode,
    // modes that take it, depth, heading, shown form. A field inserted in the middle of the struct
    // would shift the values of every entry. Only --config leaves both the fifth and the sixth
    // empty, which makes it the one option optionsHelp() counts as general.
    return {
        {QStringLiteral("capture"),
         {},
         {},
         QStringLiteral("captura sem janela até receber SIGTERM ou SIGINT: o serviço\n"
                        "de um PC sem área de trabalho"),
         Mode::Capture,
         {},
         0,
         {},
         {}},
        {QStringLiteral("replay"),
         {},
         kFile,
         QStringLiteral("grava o que um arquivo do diário de recepção tem além do que o\n"
                        "banco já tem dele, e termina"),
         Mode::Replay,
         {},
         0,
         {},
         {}},
        {QStringLiteral("report-pdf"),
         {},
         kFile,
         QStringLiteral("escreve um relatório em PDF, sem janela; com um destes:"),
         Mode::ReportPdf,
         {},
         0,
         {},
         {}},
        {QStringLiteral("senha"),
         {},
         QStringLiteral("CÓDIGO"),
         QStringLiteral("as chamadas feitas com um código de usuário"),
         {},
         reportOrExport,
         1,
         {},
         {}},
        {QStringLiteral("ramal"),
         {},
         QStringLiteral("RAMAL"),
         QStringLiteral("as chamadas de um ramal"),
         {},
         reportOrExport,
         1,
         {},
         {}},
        {QStringLiteral("geral"),
         {},
         {},
         QStringLiteral("todas as chamadas do período"),
         {},
         {Mode::ReportPdf},
         1,
         {},
         {}},
        {QStringLiteral("custos-setor"),
         {},
         {},
         QStringLiteral("o custo por setor, com os usuários de cada um"),
         {},
         {Mode::ReportPdf},
         1,
         {},
         {}},
        {QStringLiteral("custos-usuario"),
         {},
         {},
         QStringLiteral("o custo por usuário, do maior para o menor"),
         {},
         {Mode::ReportPdf},
         1,
         {},
         {}},
        {QStringLiteral("inicio"),
         {},
         kDate,
         QStringLiteral("o primeiro dia"),
         {},
         period,
         1,
         QStringLiteral("e o período, os dois dias incluídos:"),
         {}},
        {QStringLiteral("fim"), {}, kDate, QStringLiteral("o último dia"), {}, period, 1, {}, {}},
        {QStringLiteral("import-users"),
         {},
         kFile,
         QStringLiteral("inclui ou atualiza os usuários de uma planilha\n"
                        "(Usuario;Nome;Setor, separada por ponto e vírgula)"),
         Mode::ImportUsers,
         {},
         0,
         {},
         {}},
        {QStringLiteral("import-extensions"),
         {},
         kFile,
         QStringLiteral("o mesmo para os ramais (Ramal;Nome;Setor)"),
         Mode::ImportExtensions,
         {},
         0,
         {},
         {}},
        {QStringLiteral("import-departments"),
         {},
         kFile,
         QStringLiteral("inclui ou atualiza os setores de uma planilha\n"
                        "(Setor;Email_Gestor;Orcamento_Mensal)"),
         Mode::ImportDepartments,
         {},
         0,
         {},
         {}},
        {QStringLiteral("import-paradox"),
         {},
         QStringLiteral("PASTA"),
         QStringLiteral("importa Usuarios.DB e Tbl_Simples.db de uma instalação\n"
                        "antiga; importar de novo não repete nada"),
         Mode::ImportParadox,
         {},
         0,
         {},
         {}},
        {QStringLiteral("import-tariffs"),
         {},
         kFile,
         QStringLiteral("inclui ou troca tarifas de uma planilha (Classe;\n"
                        "Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia)"),
         Mode::ImportTariffs,
         {},
         0,
         {},
         {}},
        {QStringLiteral("classify"),
         {},
         QStringLiteral("NÚMERO"),
         QStringLiteral("mostra CLASSE;CUSTO de um número discado, com a\n"
                        "configuração e as tarifas gravadas; com ele:"),
         Mode::Classify,
         {},
         0,
         {},
         {}},
        {QStringLiteral("duration"),
         {},
         QStringLiteral("H:MM:SS"),
         QStringLiteral("a duração (padrão 0:01:00)"),
         {},
         {Mode::Classify},
         1,
         {},
         {}},
        {QStringLiteral("date"),
         {},
         kDate,
         QStringLiteral("o dia (padrão hoje)"),
         {},
         {Mode::Classify},
         1,
         {},
         {}},
        {QStringLiteral("rerate"),
         {},
         {},
         QStringLiteral("calcula de novo classe e custo das chamadas do período\n"
                        "(--inicio e --fim), em lotes, sem parar a captura"),
         Mode::Rerate,
         {},
         0,
         {},
         {}},
        {QStringLiteral("check-layout"),
         {},
         QStringLiteral("LEIAUTE"),
         QStringLiteral("mostra, para cada linha de um arquivo de amostra,\n"
                        "os campos em que o leiaute a decodifica, ou por que\n"
                        "ela é ignorada ou rejeitada; LEIAUTE é o nome de um\n"
                        "leiaute embutido (veja --list-layouts), de um\n"
                        "arquivo\n"
                        "NOME.conf em ~/.config/bilhetador/layouts, ou o\n"
                        "caminho de um arquivo de leiaute"),
         Mode::CheckLayout,
         {},
         0,
         {},
         QStringLiteral("--check-layout LEIAUTE ARQUIVO")},
        {QStringLiteral("list-layouts"),
         {},
         {},
         QStringLiteral("lista os leiautes embutidos, um por linha: o nome e a\n"
                        "central (fabricante e modelos) cujos bilhetes ele lê"),
         Mode::ListLayouts,
         {},
         0,
         {},
         {}},
        {QStringLiteral("export-csv"),
         {},
         kFile,
         QStringLiteral("grava as chamadas do período (--inicio e --fim) numa\n"
                        "planilha separada por ponto e vírgula (UTF-8 com BOM);\n"
                        "só as de um ramal ou um código com --ramal e --senha, e:"),
         Mode::ExportCsv,
         {},
         0,
         {},
         {}},
        {QStringLiteral("chart"),
         {},
         QStringLiteral("TIPO"),
         QStringLiteral("desenha um gráfico das chamadas do período (--inicio e\n"
                        "--fim) numa imagem PNG, sem janela; TIPO é\n"
                        "chamadas-por-dia, chamadas-por-hora,\n"
                        "entrada-saida-por-hora, ramais-chamadas,\n"
                        "ramais-duracao, ramais-custo, usuarios-chamadas,\n"
                        "usuarios-duracao, usuarios-custo ou custo-por-setor;\n"
                        "só as de um ramal ou um código com --ramal e --senha, e:"),
         Mode::Chart,
         {},
         0,
         {},
         {}},
        {QStringLiteral("png"),
         {},
         kFile,
         QStringLiteral("a imagem que --chart grava"),
         {},
         {Mode::Chart},
         1,
         {},
         {}},
        {QStringLiteral("setor"),
         {},
         QStringLiteral("SETOR"),
         QStringLiteral("só as chamadas de um setor"),
         {},
         {Mode::ExportCsv, Mode::Chart, Mode::WebUser},
         1,
         {},
         {}},
        {QStringLiteral("windows-1252"),
         {},
         {},
         QStringLiteral("grava em Windows-1252 em vez de UTF-8"),
         {},
         {Mode::ExportCsv},
         1,
         {},
         {}},
        {QStringLiteral("monthly-reports"),
         {},
         {},
         QStringLiteral("grava os relatórios de custo por setor e por usuário\n"
                        "do mês anterior (PDF) e as suas chamadas (planilha)\n"
                        "na pasta [Reports] monthlyFolder; o que o timer\n"
                        "bilhetador-relatorio-mensal roda no dia 1.º; com\n"
                        "[Privacy] keepMonths, também arquiva e apaga as\n"
                        "chamadas de antes desses meses, como --purge-before"),
         Mode::MonthlyReports,
         {},
         0,
         {},
         {}},
        {QStringLiteral("web"),
         {},
         {},
         QStringLiteral("serve o portal web em [Web] listen (padrão 127.0.0.1:8080)\n"
                        "até receber SIGTERM; com [Web] certificate e key, só HTTPS"),
         Mode::Web,
         {},
         0,
         {},
         {}},
        {QStringLiteral("web-user"),
         {},
         QStringLiteral("AÇÃO"),
         QStringLiteral("os usuários do portal web: add LOGIN inclui um (a senha\n"
                        "vem da entrada padrão, uma linha), remove LOGIN o exclui,\n"
                        "list os lista; add pede:"),
         Mode::WebUser,
         {},
         0,
         {},
         QStringLiteral("--web-user add|remove|list [LOGIN]")},
        {QStringLiteral("papel"),
         {},
         QStringLiteral("PAPEL"),
         QStringLiteral("administrador (todas as chamadas), gestor (as dos setores\n"
                        "dados com --setor, que se repete) ou usuario (as dos\n"
                        "ramais e códigos dados com --ramal e --senha)"),
         {},
         {Mode::WebUser},
         1,
         {},
         {}},
        {QStringLiteral("email"),
         {},
         QStringLiteral("ENDEREÇO"),
         QStringLiteral("o e-mail da pessoa"),
         {},
         {Mode::WebUser},
         1,
         {},
         {}},
        {QStringLiteral("nome"),
         {},
         QStringLiteral("NOME"),
         QStringLiteral("o nome da pessoa"),
         {},
         {Mode::WebUser},
         1,
         {},
         {}},
        {QStringLiteral("send-test-mail"),
         {},
         QStringLiteral("ENDEREÇO"),
         QStringLiteral("envia um e-mail de teste pelo servidor de [Mail] e diz\n"
                        "o que o servidor respondeu"),
         Mode::SendTestMail,
         {},
         0,
         {},
         {}},
        {QStringLiteral("verify-audit"),
         {},
         {},
         QStringLiteral("confere a corrente de hashes da auditoria do portal:\n"
                        "sai com 0 se está inteira, 1 nomeando a primeira linha\n"
                        "alterada ou fora da corrente"),
         Mode::VerifyAudit,
         {},
         0,
         {},
         {}},
        {QStringLiteral("backup"),
         {},
         kFile,
         QStringLiteral("grava uma cópia do banco SQLite, coerente mesmo com a\n"
                        "captura rodando (no PostgreSQL, use o pg_dump)"),
         Mode::Backup,
         {},
         0,
         {},
         {}},
        {QStringLiteral("purge-before"),
         {},
         kDate,
         QStringLiteral("grava as chamadas de antes desse dia num arquivo e as\n"
                        "apaga do banco, com as linhas rejeitadas e o diário de\n"
                        "recepção desses dias, sem parar a captura; com:"),
         Mode::Purge,
         {},
         0,
         {},
         {}},
        {QStringLiteral("archive"),
         {},
         kFile,
         QStringLiteral("o arquivo novo onde elas ficam: a planilha de\n"
                        "--export-csv, compactada com gzip"),
         {},
         {Mode::Purge},
         1,
         {},
         {}},
        {QStringLiteral("verify-archive"),
         {},
         kFile,
         QStringLiteral("confere um arquivo de --purge-before com o seu expurgo\n"
                        "registrado: sai com 0 se o tamanho e o SHA-256 são os\n"
                        "registrados, 1 dizendo o que difere"),
         Mode::VerifyArchive,
         {},
         0,
         {},
         {}},
        {QStringLiteral("help"),
         QStringLiteral("h"),
         {},
         QStringLiteral("mostra esta ajuda"),
         Mode::Help,
         {},
         0,
         {},
         {}},
        {QStringLiteral("version"),
         QStringLiteral("v"),
         {},
         QStringLiteral("mostra a versão"),
         Mode::Version,
         {},
         0,
         {},
         {}},
        {QStringLiteral("config"),
         {},
         kFile,
         QStringLiteral("o arquivo de configuração; sem ele, o da variável\n"
                        "BILHETADOR_CONFIG ou bilhetador/bilhetador.conf em\n"
                        "$XDG_CONFIG_HOME (padrão ~/.config)"),
         {},
         {},
         0,
         {},
         {}},
    };
}

} // namespace

// The list does not change once built, so references into it, such as those commandOption()
// returns, stay valid until the program ends.
const QList<CommandOption> &commandOptions()
{
    // Built on the first call; C++ runs this initialization once even if several threads arrive
    // together. Being const, the list can be looped over without Qt detaching a copy.
    static const QList<CommandOption> options = makeOptions();
    return options;
}

// Finds an option by its exact long name, case included and without dashes: "fim" matches, "--fim"
// and "h" do not. The name must be in the table, so text typed by a user has to be checked before
// it gets here.
const CommandOption &commandOption(const QString &name)
{
    // The loop variable refers to the element in the static list; a copy here would leave the
    // caller with a reference to a dead object.
    for (const CommandOption &option : commandOptions()) {
        if (option.name == name)
            return option;
    }
    // Promises the compiler that the loop has returned. Getting here with an unknown name is
    // undefined behaviour, not an error a caller can catch, so renaming an entry means changing
    // each call that looks it up.
    Q_UNREACHABLE();
}

// The names come out in table order, not in the order of `modes`: {ExportCsv, ReportPdf} gives
// "--report-pdf ou --export-csv". At least one of the modes must be chosen by an option;
// Mode::Window is chosen by none, so a list of that mode alone does not qualify.
QString modeOptionNames(const QList<CommandLine::Mode> &modes)
{
    QStringList names;
    for (const CommandOption &option : commandOptions()) {
        // `chooses` is tested before it is read, since dereferencing an empty optional is
        // undefined. Options that a mode merely takes, such as --png, are passed over.
        if (option.chooses && modes.contains(*option.chooses))
            names << QStringLiteral("--") + option.name;
    }
    // Needs a list that is not empty. For the modes of --report-pdf, --rerate and --export-csv,
    // the last name is "--export-csv", the others join as "--report-pdf, --rerate", and the result
    // is "--report-pdf, --rerate ou --export-csv".
    const QString last = names.takeLast();
    // The last name is already off the list, so empty here means there was exactly one.
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" ou ") + last;
}

// Lays out one half of the table: the options tied to no mode when `general` is true, otherwise
// the modes and the options that go with them. One call with each value covers every option
// exactly once. Every line ends in a newline, the last one included.
QString optionsHelp(bool general)
{
    // A mode's own options are indented under it; the text starts at a column of its own.
    constexpr int kTextColumn = 31;
    QString text;
    for (const CommandOption &option : commandOptions()) {
        // Both tests are needed: options that choose a mode leave takenBy empty as well, so
        // takenBy alone would count them as general. --help and --version choose a mode and are
        // therefore listed with the modes.
        const bool isGeneral = !option.chooses && option.takenBy.isEmpty();
        if (isGeneral != general)
            continue;
        // Printed four spaces in, between the two of a mode and the six of a depth 1 option. In
        // the table only --inicio has one, to introduce the period.
        if (!option.heading.isEmpty())
            text += QStringLiteral("    ") + option.heading + u'\n';
        // shownAs replaces the whole usage, value and short name included. It serves modes
        // followed by a second argument, as in "--check-layout LEIAUTE ARQUIVO".
        QString usage = option.shownAs;
        if (usage.isEmpty()) {
            usage = QStringLiteral("--") + option.name;
            if (!option.valueName.isEmpty())
                usage += u' ' + option.valueName;
            // Comes after the value is appended, so that the short form stands in front of the
            // finished long one: "-h, --help".
            if (!option.shortName.isEmpty())
                usage = QStringLiteral("-%1, %2").arg(option.shortName, usage);
        }
        // Depth 0 indents by two spaces and depth 1 by six, so "--fim AAAA-MM-DD" makes a line of
        // 22 characters.
        QString line = QString(2 + 4 * option.depth, u' ') + usage;
        // split() keeps empty parts, so even an option with an empty help text yields one part and
        // has its usage printed.
        const QStringList helpLines = option.help.split(u'\n');
        for (const QString &helpLine : helpLines) {
            // Keeps at least two spaces between usage and text. "  --import-extensions ARQUIVO"
            // has 29 characters, 29 + 2 = 31, and stays beside its text; "  --import-departments
            // ARQUIVO" has 30, goes over, and gets a line of its own.
            if (line.size() + 2 > kTextColumn) {
                text += line + u'\n';
                line.clear();
            }
            // On the first pass the usage, if still there, is padded to the text column.
            // Afterwards the line is empty and becomes 31 spaces, which aligns the remaining help
            // lines under the first.
            text += line.leftJustified(kTextColumn) + helpLine + u'\n';
            line.clear();
        }
    }
    return text;
}
