#include "commandoptiongroups.h"

namespace OptionGroups {

using Mode = CommandLine::Mode;

QList<CommandOption> captureOptions()
{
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
    };
}

QList<CommandOption> reportOptions()
{
    const QList<Mode> period = {Mode::ReportPdf, Mode::Rerate, Mode::ExportCsv, Mode::ExportXlsx,
                                Mode::Chart};
    const QList<Mode> reportOrExport = {Mode::ReportPdf, Mode::ExportCsv, Mode::ExportXlsx,
                                        Mode::Chart, Mode::WebUser};
    return {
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
    };
}

QList<CommandOption> exportOptions()
{
    return {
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
        {QStringLiteral("setor"),
         {},
         QStringLiteral("SETOR"),
         QStringLiteral("só as chamadas de um setor"),
         {},
         {Mode::ExportCsv, Mode::ExportXlsx, Mode::Chart, Mode::WebUser},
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
        {QStringLiteral("export-xlsx"),
         {},
         kFile,
         QStringLiteral("grava as mesmas chamadas e colunas numa planilha do Excel\n"
                        "(.xlsx): datas como datas, durações como horas, custos\n"
                        "em reais, o cabeçalho fixo e uma linha de totais;\n"
                        "filtra com as opções de --export-csv"),
         Mode::ExportXlsx,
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
                        "só as de um ramal, um código ou um setor com --ramal,\n"
                        "--senha e --setor, e:"),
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
    };
}

} // namespace OptionGroups
