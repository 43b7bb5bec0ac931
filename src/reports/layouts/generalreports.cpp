/*
 * Builds the layouts of the extension, general, query and cost reports as bands of elements placed
 * in millimetres. The call reports join titleBand, detailBand and summaryBand in layoutWith; the
 * cost reports go through costLayout, with totals of their own. Mostly one list of columns feeds
 * both the titles and the detail line, which keeps each title over its values. Elements find their
 * values by column name, so the names have to match the query's, down to "Duraçao" in the call
 * reports and "Duracao" in the cost reports.
 */
#include "layouts/generalreports.h"

#include "engine/reportelements.h"
#include "layouts/qrepimporsenha.h"

namespace {

using Kind = ReportElement::Kind;

// One report column, read twice: titleBand prints its title and detailBand its value, both
// starting at the same left.
struct Column
{
    const char *title;
    // The name looked up in the rows, in UTF-8 because some names have accents. It is empty in a
    // list that serves for titles only.
    const char *column;
    double left;
    // Applies to the value alone; titleBand gives each title width 0.
    double width; // 0: grows to its text
};

// The heading, the period and the column titles over their line, as in the calls-by-code report.
ReportBand titleBand(const QString &title, QDate inicio, QDate fim,
                     const RegionalSettings &regional, const std::vector<Column> &columns,
                     std::vector<ReportElement> extra)
{
    ReportElement heading = reportLabel("Titulo", title, 45.00, 2.38, 100.00, 6.61);
    heading.pointSize = 16;
    heading.centred = true;
    ReportBand band{QStringLiteral("Titulo"), 30.0, {heading}};
    // The dates become text here, so a layout is tied to the period and the regional format it was
    // built with.
    band.elements.push_back(
        reportLabel("Inicio", inicio.toString(regional.shortDateFormat), 71.70, 9.53, 18.26, 4.50));
    band.elements.push_back(reportLabel("Ate", QStringLiteral("Á"), 92.08, 9.53, 2.65, 4.50));
    band.elements.push_back(
        reportLabel("Fim", fim.toString(regional.shortDateFormat), 97.10, 9.53, 18.26, 4.50));
    // The callers put these elements at 15.50 or 15.88, between the period, which ends at 14.03,
    // and the column titles at 23.40.
    for (ReportElement &element : extra)
        band.elements.push_back(std::move(element));
    // The line goes in ahead of the titles. Its box, 24.19 to 29.48, overlaps theirs, 23.40 to
    // 27.90, and a page text fills its box with white first, so a line painted after the titles
    // would hide their lower part.
    ReportElement underline = reportLabel("Linha", QString(79, u'_'), 1.06, 24.19, 188.38, 5.29);
    underline.pointSize = 12;
    underline.bold = true;
    band.elements.push_back(underline);
    for (const Column &column : columns) {
        band.elements.push_back(
            reportLabel("Coluna", QString::fromUtf8(column.title), column.left, 23.40, 0, 4.50));
    }
    return band;
}

// The line repeated for each row. A value starts at 0.79 and is 4.50 high, so it ends at 5.29,
// inside the band's 6.09.
ReportBand detailBand(const std::vector<Column> &columns)
{
    ReportBand band{QStringLiteral("Detalhe"), 6.09, {}};
    for (const Column &column : columns) {
        ReportElement text = reportDataText("Valor", QString::fromUtf8(column.column), column.left,
                                            0.79, column.width, 4.50);
        // A fixed width keeps a long value out of the next column: the extension report's dialled
        // number starts at 44 and is 40 wide, so it stops at 84, before the duration at 86.
        band.elements.push_back(column.width > 0 ? fixedWidth(text) : text);
    }
    return band;
}

// Totals for reports with one row per call: the number of calls is the count of rows and needs no
// column, while duration and cost are summed from theirs.
ReportBand summaryBand()
{
    return ReportBand{
        QStringLiteral("Resumo"),
        20.0,
        {reportLabel("TotalChamadas", QStringLiteral("Total de chamadas:"), 2.38, 3.00, 0, 4.50),
         reportElement("Chamadas", Kind::RowCount, {}, 40.00, 3.00, 0, 4.50),
         reportLabel("TotalDuracao", QStringLiteral("Duração total:"), 2.38, 8.50, 0, 4.50),
         reportElement("Duracao", Kind::DurationSum, QStringLiteral("Duraçao"), 40.00, 8.50, 0,
                       4.50),
         reportLabel("TotalCusto", QStringLiteral("Custo total:"), 2.38, 14.00, 0, 4.50),
         reportElement("Custo", Kind::CostSum, QStringLiteral("Custo"), 40.00, 14.00, 0, 4.50)}};
}

// The columns must be the same list the title band was built from, or the titles no longer stand
// over their values.
ReportLayout layoutWith(ReportBand title, const std::vector<Column> &columns)
{
    ReportLayout layout;
    layout.title = std::move(title);
    layout.detail = detailBand(columns);
    layout.summary = summaryBand();
    layout.pageFooter = qrepImporSenhaFooter();
    return layout;
}

} // namespace

// The extension is named once in the heading, so it has no column. Its code is always printed;
// name and department come only with a value, so no label stands alone.
ReportLayout relatorioPorRamalLayout(QDate inicio, QDate fim, const DirectoryEntry &ramal,
                                     const RegionalSettings &regional)
{
    // Each fixed width ends before the next column's left: the date, for example, runs from 2.38
    // to 22.38 and the time starts at 24.
    const std::vector<Column> columns = {{"Data", "Data_Final", 2.38, 20.0},
                                         {"Hora", "Hora_Final", 24.00, 18.0},
                                         {"Número Discado", "Numero_Disc", 44.00, 40.0},
                                         {"Duração", "Duraçao", 86.00, 0},
                                         {"Senha", "Cod_Usuario", 108.00, 0},
                                         {"Classe", "Classe", 124.00, 18.0},
                                         {"Custo", "Custo", 144.00, 0}};
    std::vector<ReportElement> heading = {
        reportLabel("RotuloRamal", QStringLiteral("Ramal"), 1.32, 15.88, 0, 4.50),
        reportLabel("Ramal", ramal.code, 14.29, 15.88, 0, 4.50)};
    if (!ramal.nome.isEmpty()) {
        heading.push_back(reportLabel("RotuloNome", QStringLiteral("Nome"), 40.00, 15.88, 0, 4.50));
        heading.push_back(reportLabel("Nome", ramal.nome, 52.00, 15.88, 0, 4.50));
    }
    // The department's place does not depend on the name, so it stays at 110 when the name is left
    // out.
    if (!ramal.setor.isEmpty()) {
        heading.push_back(
            reportLabel("RotuloSetor", QStringLiteral("Setor"), 110.00, 15.88, 0, 4.50));
        heading.push_back(reportLabel("Setor", ramal.setor, 122.00, 15.88, 0, 4.50));
    }
    return layoutWith(titleBand(QStringLiteral("Relatório Por Ramal"), inicio, fim, regional,
                                columns, std::move(heading)),
                      columns);
}

namespace {

// The columns shared by the general report and the query report. The list is built on the first
// call and lives until the program ends, so the reference stays valid.
const std::vector<Column> &generalColumns()
{
    static const std::vector<Column> columns = {{"Data", "Data_Final", 2.38, 19.0},
                                         {"Hora", "Hora_Final", 22.50, 16.0},
                                         {"Ramal", "Ramal", 40.00, 14.0},
                                         {"Tronco", "Tronco", 56.00, 12.0},
                                         {"Número Discado", "Numero_Disc", 70.00, 40.0},
                                         {"Duração", "Duraçao", 112.00, 0},
                                         {"Senha", "Cod_Usuario", 132.00, 0},
                                         {"Tipo", "Tipo_Chamada", 146.00, 0},
                                         {"Classe", "Classe", 156.00, 18.0},
                                         {"Custo", "Custo", 175.00, 0}};
    return columns;
}

} // namespace

ReportLayout relatorioGeralLayout(QDate inicio, QDate fim, const RegionalSettings &regional)
{
    return layoutWith(titleBand(QStringLiteral("Relatório Geral Por Período"), inicio, fim,
                                regional, generalColumns(), {}),
                      generalColumns());
}

ReportLayout consultaLayout(QDate inicio, QDate fim, const QString &filter,
                            const RegionalSettings &regional)
{
    // The filter's description takes one line of 185 mm, centred, from 15.50 to 20.00, which keeps
    // it clear of the period above and the titles below.
    ReportElement said = reportLabel("Filtro", filter, 2.38, 15.50, 185.00, 4.50);
    said.centred = true;
    return layoutWith(titleBand(QStringLiteral("Consulta de Chamadas"), inicio, fim, regional,
                                generalColumns(), {said}),
                      generalColumns());
}

namespace {

// One value of a hand-made detail line. Unlike detailBand it takes an element name apart from the
// column and can be bold, which the two kinds of row in the department report need.
ReportElement column(const char *name, const char *text, double left, bool bold = false)
{
    ReportElement element = reportDataText(name, QString::fromUtf8(text), left, 0.79, 0, 4.50);
    element.bold = bold;
    return element;
}

// Totals for reports whose rows are already sums: the calls are added up from "Chamadas", since
// counting rows would count users. In the department report the department's own figures sit in
// the "_Setor" columns, so they are not added a second time. Everything shifts down by top, and
// the band grows with it.
ReportBand costSummary(double top)
{
    return ReportBand{
        QStringLiteral("Resumo"),
        top + 20.0,
        {reportLabel("TotalChamadas", QStringLiteral("Total de chamadas:"), 2.38, top + 3.00, 0,
                     4.50),
         reportElement("Chamadas", Kind::NumberSum, QStringLiteral("Chamadas"), 40.00, top + 3.00,
                       0, 4.50),
         reportLabel("TotalDuracao", QStringLiteral("Duração total:"), 2.38, top + 8.50, 0, 4.50),
         reportElement("Duracao", Kind::DurationSum, QStringLiteral("Duracao"), 40.00, top + 8.50,
                       0, 4.50),
         reportLabel("TotalCusto", QStringLiteral("Custo total:"), 2.38, top + 14.00, 0, 4.50),
         reportElement("Custo", Kind::CostSum, QStringLiteral("Custo"), 40.00, top + 14.00, 0,
                       4.50)}};
}

ReportLayout costLayout(ReportBand title, ReportBand detail)
{
    ReportLayout layout;
    layout.title = std::move(title);
    layout.detail = std::move(detail);
    // With 0 the totals stand at 3.00, 8.50 and 14.00 in a band 20 high.
    layout.summary = costSummary(0);
    layout.pageFooter = qrepImporSenhaFooter();
    return layout;
}

} // namespace

ReportLayout custosPorUsuarioLayout(QDate inicio, QDate fim, const RegionalSettings &regional)
{
    // No column has a fixed width here, so a long name grows towards the department at 62.
    const std::vector<Column> columns = {
        {"Senha", "Cod_Usuario", 2.38, 0}, {"Nome", "Nome", 18.00, 0},
        {"Setor", "Setor", 62.00, 0},      {"Chamadas", "Chamadas", 106.00, 0},
        {"Duração", "Duracao", 128.00, 0}, {"Custo", "Custo", 152.00, 0}};
    return costLayout(
        titleBand(QStringLiteral("Custos por Usuário"), inicio, fim, regional, columns, {}),
        detailBand(columns));
}

ReportLayout custosPorSetorLayout(QDate inicio, QDate fim, const RegionalSettings &regional)
{
    // Titles only: the column names are empty because the detail band below is put together by
    // hand, and its lefts have to be kept equal to these.
    const std::vector<Column> titles = {{"Setor / Usuário", "", 2.38, 0},
                                        {"Chamadas", "", 106.00, 0},
                                        {"Duração", "", 128.00, 0},
                                        {"Custo", "", 152.00, 0}};
    // A department's row in bold, its users' rows under it, indented. Empty values take no room,
    // so the two kinds of row share the columns.
    ReportBand detail{QStringLiteral("Detalhe"),
                      6.09,
                      {column("Setor", "Setor", 2.38, true), column("Usuario", "Usuario", 8.00),
                       column("ChamadasSetor", "Chamadas_Setor", 106.00, true),
                       column("Chamadas", "Chamadas", 106.00),
                       column("DuracaoSetor", "Duracao_Setor", 128.00, true),
                       column("Duracao", "Duracao", 128.00),
                       column("CustoSetor", "Custo_Setor", 152.00, true),
                       column("Custo", "Custo", 152.00)}};
    return costLayout(
        titleBand(QStringLiteral("Custos por Setor"), inicio, fim, regional, titles, {}),
        std::move(detail));
}
