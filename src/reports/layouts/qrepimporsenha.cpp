/*
 * Lays out the calls-by-code report: a title band with the period, the user and the column titles,
 * a detail line per call, and a page footer. The user's name, code and department are data texts,
 * read from the query's columns instead of being passed in. The footer is a function of its own
 * because the other reports print it too.
 */
#include "layouts/qrepimporsenha.h"

#include "engine/reportelements.h"

namespace {

using Kind = ReportElement::Kind;

} // namespace

ReportLayout qrepImporSenhaLayout(QDate inicio, QDate fim, const RegionalSettings &regional)
{
    ReportLayout layout;

    ReportElement heading =
        reportLabel("QRLabel1", QStringLiteral("Relatório Por Senha"), 68.00, 2.38, 50.54, 6.61);
    heading.pointSize = 16;
    heading.centred = true;
    // Placed in the list before the column titles, whose boxes (40.48 to 44.98) it overlaps from
    // 41.27 on; each box is filled with white, so the titles have to be painted over the line.
    ReportElement underline = reportLabel("QRLabel5", QString(79, u'_'), 1.06, 41.27, 188.38, 5.29);
    underline.pointSize = 12;
    underline.bold = true;
    layout.title = ReportBand{
        QStringLiteral("QRBand1"),
        47.10,
        {
            heading,
            reportLabel("QRLabel2", QStringLiteral("Senha"), 1.32, 21.70, 10.05, 4.50),
            reportLabel("QRLabel3", QStringLiteral("Usuário"), 1.06, 15.88, 11.91, 4.50),
            reportLabel("QRLabel4", QStringLiteral("Á"), 92.08, 9.53, 2.65, 4.50),
            reportLabel("ArInicial", inicio.toString(regional.shortDateFormat), 71.70, 9.53, 18.26,
                        4.50),
            reportLabel("QrFinal", fim.toString(regional.shortDateFormat), 97.10, 9.53, 18.26,
                        4.50),
            reportDataText("QRDBText1", QStringLiteral("Nome"), 14.55, 16.14, 9.26, 4.50),
            reportDataText("QRDBText2", QStringLiteral("Cod_Usuario"), 14.29, 21.43, 19.84, 4.50),
            underline,
            reportLabel("QRLabel7", QStringLiteral("Setor"), 1.32, 27.78, 8.47, 4.50),
            reportDataText("QRDBText4", QStringLiteral("Setor"), 14.29, 27.52, 8.47, 4.50),
            reportLabel("QRLabel8", QStringLiteral("Ramal"), 2.38, 40.48, 10.05, 4.50),
            reportLabel("QRLabel9", QStringLiteral("Nun Discado"), 18.26, 40.48, 19.84, 4.50),
            reportLabel("QRLabel10", QStringLiteral("Duração"), 45.51, 40.48, 12.96, 4.50),
        }};

    // Growing to the text is turned off so that the box keeps its 10.05 width, the same left and
    // width as the title "Ramal", and the extension is centred in it.
    ReportElement ramal =
        reportDataText("QRDBText5", QStringLiteral("Ramal"), 2.38, 0.79, 10.05, 4.50);
    ramal.centred = true;
    ramal.autoSize = false;
    // The box is 20.11 wide and ends at 38.37. The limit set below comes to 26.24, which lets a
    // long number reach 44.51.
    ReportElement number =
        reportDataText("QRDBText3", QStringLiteral("Numero_Disc"), 18.26, 0.79, 20.11, 4.50);
    number.autoSize = false;
    // Every digit shows: the number may use the free width up to a millimetre before the
    // duration's column.
    number.wholeWithinMm = 45.51 - 1 - 18.26;
    layout.detail = ReportBand{
        QStringLiteral("QRBand2"),
        6.09,
        {ramal, number,
         reportDataText("QRDBText6", QStringLiteral("Duraçao"), 45.51, 0.79, 12.96, 4.50)}};

    layout.pageFooter = qrepImporSenhaFooter();
    return layout;
}

// Two rows, at 1.06 and 6.09, the second ending at 10.59 within the 11.38 of the band. The page
// number and the date name no column: their kind alone says what is printed.
ReportBand qrepImporSenhaFooter()
{
    return ReportBand{
        QStringLiteral("QRBand3"),
        11.38,
        {
            reportLabel("QRLabel6", QStringLiteral("Página"), 156.90, 1.06, 10.85, 4.50),
            reportElement("QRSysData1", Kind::PageNumber, {}, 168.80, 1.06, 12.17, 4.50),
            reportElement("QRSysData2", Kind::Today, {}, 168.54, 6.09, 9.53, 4.50),
            reportLabel("QRLabel11", QStringLiteral("Data"), 156.63, 6.09, 7.41, 4.50),
        }};
}
