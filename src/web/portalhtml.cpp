/*
 * Builds the portal's HTML as strings, from small pieces up to a complete page. Callers make a
 * body from filterForm, chartTable, table or alert, make the bar with navigation, and hand both to
 * documentText, which takes them as finished markup. Plain text is escaped where a piece takes it
 * in, so a finished piece must not be escaped again. The functions share no state and work from
 * their arguments alone.
 */
#include "portalhtml.h"

#include "call/direction.h"
#include "tariff/callclass.h"
#include "tariff/money.h"

namespace PortalHtml {

// Escapes angle brackets, the ampersand and the double quote but not the single quote, so
// attributes filled from here must stay in double quotes. A second pass would escape the escapes
// and show them as text.
QString html(const QString &text)
{
    return text.toHtmlEscaped();
}

// Only the title is escaped here; navigation and body must already be HTML. One arg() call with
// four values fills the places in a single pass, so a %1 inside the body is left alone, where
// chained calls would replace it.
QString documentText(const Document &document)
{
    QString scripts;
    // The navigation bar folds into a menu on a phone; Bootstrap's script opens it.
    if (!document.navigation.isEmpty())
        scripts +=
            QStringLiteral("<script src=\"/estatico/bootstrap.bundle.min.js\" defer></script>");
    // The library stands before the script that draws with it: deferred scripts run in the order
    // they are written.
    if (document.charts) {
        scripts += QStringLiteral("<script src=\"/estatico/chart.min.js\" defer></script>"
                                  "<script src=\"/estatico/painel.js\" defer></script>");
    }
    return QStringLiteral("<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 · Bilhetador</title>"
                          "<link rel=\"icon\" href=\"/estatico/icone.svg\" type=\"image/svg+xml\">"
                          "<link rel=\"stylesheet\" href=\"/estatico/bootstrap.min.css\">"
                          "<link rel=\"stylesheet\" href=\"/estatico/portal.css\">%2</head><body>%3"
                          "<main class=\"container-fluid\"><h1 class=\"h3 my-3\">%1</h1>%4</main>"
                          "</body></html>")
        .arg(html(document.title), scripts, document.navigation, document.body);
}

// `administrator` only decides which links are shown. `currentPath` is compared whole, so a path
// with a query or a trailing slash marks no link as current. The csrf value goes into both logout
// forms, as logOut compares it with the session's.
QString navigation(const QString &currentPath, const QString &who, bool administrator,
                   const QByteArray &csrf)
{
    QList<std::pair<QString, QString>> links{
        {QStringLiteral("/"), QStringLiteral("Painel")},
        {QStringLiteral("/chamadas"), QStringLiteral("Chamadas")},
        {QStringLiteral("/custos"), QStringLiteral("Custos")},
        {QStringLiteral("/chamadas-perdidas"), QStringLiteral("Chamadas perdidas")},
        {QStringLiteral("/exportacoes"), QStringLiteral("Exportações")}};
    if (administrator) {
        links.append({QStringLiteral("/auditoria"), QStringLiteral("Auditoria")});
        links.append({QStringLiteral("/webhooks"), QStringLiteral("Webhooks")});
        links.append({QStringLiteral("/estacoes"), QStringLiteral("Estações")});
    }
    // Added after the administrator's links so that it closes the list for everyone.
    links.append({QStringLiteral("/segundo-fator"), QStringLiteral("Segundo fator")});
    QString items;
    for (const auto &[path, name] : links) {
        const bool current = path == currentPath;
        items += QStringLiteral("<li class=\"nav-item\"><a class=\"nav-link%1\" href=\"%2\"%3>%4"
                                "</a></li>")
                     .arg(current ? QStringLiteral(" active") : QString(), path,
                          current ? QStringLiteral(" aria-current=\"page\"") : QString(), name);
    }
    // "Sair" stays in view at any width; the pages fold behind the menu button on a phone.
    return QStringLiteral(
               "<nav class=\"navbar navbar-expand-md navbar-dark bg-dark\"><div "
               "class=\"container-fluid\"><span class=\"navbar-brand\">Bilhetador</span>"
               "<form method=\"post\" action=\"/sair\" class=\"d-flex ms-auto order-md-last\">"
               "<input type=\"hidden\" name=\"csrf\" value=\"%3\"><button type=\"submit\" "
               "class=\"btn btn-outline-light btn-sm\">Sair</button></form><button "
               "class=\"navbar-toggler ms-2\" type=\"button\" data-bs-toggle=\"collapse\" "
               "data-bs-target=\"#menu\" aria-controls=\"menu\" aria-expanded=\"false\" "
               "aria-label=\"Menu\"><span class=\"navbar-toggler-icon\"></span></button><div "
               "class=\"collapse navbar-collapse\" id=\"menu\"><ul class=\"navbar-nav "
               "me-auto\">%1</ul><span class=\"navbar-text me-3\" id=\"quem\">%2</span>"
               "<form method=\"post\" action=\"/sair-de-todas\" class=\"d-flex me-md-2\">"
               "<input type=\"hidden\" name=\"csrf\" value=\"%3\"><button type=\"submit\" "
               "class=\"btn btn-outline-light btn-sm\">Sair de todas as sessões</button></form>"
               "</div>"
               "</div></nav>")
        .arg(items, html(who), QString::fromLatin1(csrf));
}

namespace {

// Only the value is escaped; label, name and type must be fit for HTML already. The name is also
// the id the label points to, so it may be used once in a page.
QString field(const QString &label, const QString &name, const QString &value,
              const QString &type = QStringLiteral("text"))
{
    return QStringLiteral("<div class=\"col-auto\"><label class=\"form-label\" for=\"%2\">%1"
                          "</label><input class=\"form-control form-control-sm\" id=\"%2\" "
                          "name=\"%2\" type=\"%3\" value=\"%4\"></div>")
        .arg(label, name, type, html(value));
}

// The empty value in front stands for no restriction. When `chosen` matches no option, none is
// marked and the browser shows that first one.
QString choice(const QString &label, const QString &name, const QString &chosen,
               const QList<std::pair<QString, QString>> &options)
{
    QString items = QStringLiteral("<option value=\"\">(todas)</option>");
    for (const auto &[value, text] : options) {
        items += QStringLiteral("<option value=\"%1\"%2>%3</option>")
                     .arg(html(value), value == chosen ? QStringLiteral(" selected") : QString(),
                          html(text));
    }
    return QStringLiteral("<div class=\"col-auto\"><label class=\"form-label\" for=\"%2\">%1"
                          "</label><select class=\"form-select form-select-sm\" id=\"%2\" "
                          "name=\"%2\">%3</select></div>")
        .arg(label, name, items);
}

// Calls, each with its legs added up, or each leg as the exchange wrote it.
QString viewChoice(CallView chosen)
{
    // Unlike choice(), there is no empty option: one of the two views is in force.
    QString items;
    for (const auto &[view, text] : {std::pair{CallView::Calls, "Chamadas"},
                                     std::pair{CallView::Legs, "Pernas (cada registro)"}}) {
        items +=
            QStringLiteral("<option value=\"%1\"%2>%3</option>")
                .arg(callViewName(view), view == chosen ? QStringLiteral(" selected") : QString(),
                     QString::fromUtf8(text));
    }
    return QStringLiteral("<div class=\"col-auto\"><label class=\"form-label\" for=\"ver\">"
                          "Mostrar</label><select class=\"form-select form-select-sm\" id=\"ver\" "
                          "name=\"ver\">%1</select></div>")
        .arg(items);
}

} // namespace

// The names given to the controls are the keys of the query string the form sends, so whatever
// reads the query depends on them; filter.codUsuario, for one, travels as senha.
QString filterForm(const QString &action, const CallFilter &filter)
{
    QList<std::pair<QString, QString>> classes;
    // Walks the enumeration by number, both ends included, so the classes must stay contiguous,
    // and one added outside Local to Outros would not be offered.
    for (int value = int(CallClass::Local); value <= int(CallClass::Outros); ++value)
        classes.append({classCode(CallClass(value)), classCode(CallClass(value))});
    QList<std::pair<QString, QString>> directions;
    for (const QStringView code : Direction::kCodes)
        directions.append({code.toString(), directionName(code)});
    // arg() binds to this first literal alone, before the fields are joined to it, so a %1 typed
    // into a filter is not taken for a place to fill.
    return QStringLiteral("<form method=\"get\" action=\"%1\" class=\"row g-2 align-items-end "
                          "mb-3\" id=\"filtro\">")
               .arg(action) +
           field(QStringLiteral("De"), QStringLiteral("inicio"),
                 filter.inicio.toString(Qt::ISODate), QStringLiteral("date")) +
           field(QStringLiteral("Até"), QStringLiteral("fim"), filter.fim.toString(Qt::ISODate),
                 QStringLiteral("date")) +
           field(QStringLiteral("Ramal"), QStringLiteral("ramal"), filter.ramal) +
           field(QStringLiteral("Código"), QStringLiteral("senha"), filter.codUsuario) +
           field(QStringLiteral("Setor"), QStringLiteral("setor"), filter.setor) +
           field(QStringLiteral("Número"), QStringLiteral("numero"), filter.numberPart) +
           choice(QStringLiteral("Classe"), QStringLiteral("classe"), filter.classe, classes) +
           choice(QStringLiteral("Direção"), QStringLiteral("direcao"), filter.direcao,
                  directions) +
           viewChoice(filter.view) +
           QStringLiteral("<div class=\"col-auto\"><button type=\"submit\" class=\"btn "
                          "btn-primary btn-sm\">Consultar</button></div></form>");
}

QString chartTable(const QString &title, const QString &kind, const QString &labelHeading,
                   const QString &valueHeading, const QList<ChartRow> &rows)
{
    QString body;
    for (const ChartRow &row : rows) {
        // The number is written without thousands separators, whatever the locale: 1234567 stays
        // 1234567, which a script can read.
        body += QStringLiteral("<tr><th scope=\"row\">%1</th><td data-valor=\"%2\">%3</td></tr>")
                    .arg(html(row.label))
                    .arg(row.value)
                    .arg(html(row.shown));
    }
    // One row across both columns and without data-valor, so it holds no number to draw.
    if (rows.isEmpty())
        body = QStringLiteral("<tr><td colspan=\"2\">Nada a mostrar no período.</td></tr>");
    return QStringLiteral("<section class=\"col-lg-6 mb-4\"><h2 class=\"h5\">%1</h2>"
                          "<table class=\"table table-sm grafico\" data-grafico=\"%2\">"
                          "<thead><tr><th>%3</th><th>%4</th></tr></thead><tbody>%5</tbody>"
                          "</table></section>")
        .arg(html(title), kind, html(labelHeading), html(valueHeading), body);
}

// Keeps the order of the ranking. Code 12 with the name Vendas becomes "12 · Vendas", and without
// a name just "12"; an empty code is replaced first, giving "(sem código) · Vendas".
QList<ChartRow> costRows(const QList<CallQuery::Ranked> &ranked)
{
    QList<ChartRow> rows;
    for (const CallQuery::Ranked &each : ranked) {
        const QString code = each.code.isEmpty() ? QStringLiteral("(sem código)") : each.code;
        rows.append({each.nome.isEmpty() ? code : code + QStringLiteral(" · ") + each.nome,
                     each.costUnits, Money::fromUnits(each.costUnits).toMoneyText()});
    }
    return rows;
}

// Rows are not checked against the headings, so the caller must give each row its cells in the
// same order and number. With no rows the headings stand over an empty body, without the notice
// chartTable writes.
QString table(const QStringList &headings, const QList<QStringList> &rows)
{
    QString text = QStringLiteral("<div class=\"table-responsive\"><table class=\"table "
                                  "table-sm table-striped\"><thead><tr>");
    for (const QString &heading : headings)
        text += QStringLiteral("<th>%1</th>").arg(html(heading));
    text += QStringLiteral("</tr></thead><tbody>");
    for (const QStringList &row : rows) {
        text += QStringLiteral("<tr>");
        for (const QString &cell : row)
            text += QStringLiteral("<td>%1</td>").arg(html(cell));
        text += QStringLiteral("</tr>");
    }
    return text + QStringLiteral("</tbody></table></div>");
}

// Takes plain text: markup in it is shown as written. The role makes a screen reader announce the
// message.
QString alert(const QString &text)
{
    return QStringLiteral("<p class=\"alert alert-warning\" role=\"alert\">%1</p>").arg(html(text));
}

} // namespace PortalHtml
