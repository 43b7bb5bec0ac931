/*
 * Answers questions about calls as HTML pages, JSON, or CSV, XLSX and PDF downloads. The pages,
 * the CSV and the XLSX are built in a lambda that answerQuery calls with a CallQuery; the JSON and
 * PDF handlers turn the request into a filter with scopedFilter themselves. The panel and the
 * paged lists share figures kept in the portal's members under a key made of the call list's
 * contents mark and the filter, so one request can reuse what another worked out. The handlers
 * audit an answer only once its figures or bytes are ready, so a refusal made here never reaches
 * that call.
 */
#include "portal.h"

#include "call/duration.h"
#include "common/countedtext.h"
#include "common/failure.h"
#include "files/callexport.h"
#include "files/callworkbook.h"
#include "layouts/reportrequest.h"
#include "portalhtml.h"
#include "store/audittrail.h"
#include "store/calllist.h"
#include "store/callquery.h"
#include "store/callstore.h"
#include "tariff/money.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrlQuery>

using namespace PortalHtml;

// The portal's pages and exports, each a question within the person's scope.

namespace {

// `ordem` names a column, with a '-' before it for the largest first; anything else is the
// default order, never SQL.
std::pair<CallQuery::Column, bool> orderOf(const HttpRequest &request)
{
    // The text is only compared with the known column names, so what goes on to the query is an
    // enum value and a bool, never the request's own words.
    QString asked = request.query.value(QStringLiteral("ordem"));
    const bool descending = asked.startsWith(u'-');
    if (descending)
        asked.remove(0, 1);
    for (int column = 0; column < CallQuery::ColumnCount; ++column) {
        if (CallQuery::columnName(CallQuery::Column(column)) == asked)
            return {CallQuery::Column(column), !descending};
    }
    // An unknown name loses its '-' as well: "-xyz" gives the same ascending order by DataFinal as
    // "xyz".
    return {CallQuery::DataFinal, true};
}

// The page asked for, from 1.
qint64 pageAsked(const HttpRequest &request)
{
    // toLongLong gives 0 for text that is not a number or does not fit, so "abc", "0" and "-3" all
    // become page 1. The upper bound needs the count of calls and is left to callsPageOf.
    return std::max<qint64>(1, request.query.value(QStringLiteral("pagina")).toLongLong());
}

// On a page money is shown to the centavo; the API and the exports keep every decimal.
QString cellOf(const QueriedCall &queried, CallQuery::Column column, bool onPage = false)
{
    // Only a call that has a cost takes this way; one without falls through to cellText like any
    // other column.
    if (onPage && column == CallQuery::Custo && queried.custo)
        return Money::fromUnits(*queried.custo).toMoneyText();
    return CallQuery::cellText(queried, column, QStringLiteral("dd/MM/yyyy"),
                               QStringLiteral("HH:mm:ss"));
}

// The request's parameters but those named, for links that change only them.
QUrlQuery parametersBut(const HttpRequest &request, const QStringList &left)
{
    // Both lists that callers pass work by omission: a link without `pagina` opens page 1, and one
    // without `ordem` takes the default order.
    QUrlQuery kept;
    for (auto it = request.query.cbegin(); it != request.query.cend(); ++it) {
        if (!left.contains(it.key()))
            kept.addQueryItem(it.key(), it.value());
    }
    return kept;
}

} // namespace

// Both parts are needed: the filter's key keeps one question's figures from answering another, and
// a changed contents mark gives a new key, so figures kept under the old one are no longer found.
QByteArray Portal::figuresKey(const CallQuery &query)
{
    return CallList(store()).contentsMark() + '|' + query.filter().key();
}

// The key must be the figuresKey of this same query; any other would file these totals under
// another question. It is passed in so that callers needing it for more than the totals build it
// once.
CallQuery::Totals Portal::totalsOf(CallQuery &query, const QByteArray &key)
{
    return m_totals.get(key, [&] { return query.totals(); });
}

// The steps depend on each other: the totals give the number of pages, that bounds the page
// number, and the bounded number gives the offset of the rows.
Portal::CallsPage Portal::callsPageOf(const HttpRequest &request, CallQuery &query,
                                      bool lastPageAtMost)
{
    const QByteArray figures = figuresKey(query);
    CallsPage page;
    page.totals = totalsOf(query, figures);
    page.number = pageAsked(request);
    std::tie(page.column, page.ascending) = orderOf(request);
    // Division rounded up, and never below one page. Were kPageRows 50, 100 calls would give 149 /
    // 50 = 2 pages, 101 would give 150 / 50 = 3, and none would give 49 / 50 = 0, raised to 1.
    page.pages = std::max<qint64>(1, (page.totals.calls + kPageRows - 1) / kPageRows);
    // With true, page 9 of 3 shows page 3; with false the number stays as asked and the offset
    // falls past the last call.
    if (lastPageAtMost)
        page.number = std::min(page.number, page.pages);
    // Pages count from 1 and offsets from 0: with 50 rows a page, page 3 starts at offset 100.
    page.rows = pageRows(query, figures, page.column, page.ascending, (page.number - 1) * kPageRows,
                         kPageRows, page.totals.calls);
    return page;
}

// Gets the rows in one of two ways: the query sorts and cuts a single page, or the full list of
// cods in order is kept and each page is sliced from it. The list is worth making only when the
// same order is asked for again, so the first request for it goes the first way.
QList<QueriedCall> Portal::pageRows(CallQuery &query, const QByteArray &figures,
                                    CallQuery::Column column, bool ascending, qint64 offset,
                                    int limit, qint64 count)
{
    // `count` must be the total for this same query. Exactly kOrderKeptUpTo calls still qualify
    // for a kept order; one more and every page is asked of the query, with nothing remembered.
    if (count > kOrderKeptUpTo)
        return query.pageOf(column, ascending, offset, limit, count);
    // The direction is part of the key because the two orders are kept as separate lists: column 3
    // ends in "|3+" ascending and "|3-" descending.
    const QByteArray key =
        figures + '|' + QByteArray::number(int(column)) + (ascending ? '+' : '-');
    // An order already kept is used even if m_pagedOnce no longer has its key; only when both lack
    // it does this count as the first request.
    if (!m_orders.holds(key) && !m_pagedOnce.holds(key)) {
        // Called just to leave the key behind for the next request; the value itself is not read.
        m_pagedOnce.get(key, [] { return true; });
        return query.pageOf(column, ascending, offset, limit, count);
    }
    // Only the cods are kept, not the calls, which are read afresh for the page shown.
    const QList<qint64> order =
        m_orders.get(key, [&] { return query.orderedCods(column, ascending); });
    // mid gives a shorter list on the last page and an empty one past the end, so the offset needs
    // no check. The rows come out sorted only as long as callsWithCods answers in the order of the
    // cods it is given.
    return query.callsWithCods(order.mid(offset, limit));
}

HttpResponse Portal::panelPage(const HttpRequest &request, const Session &session)
{
    return answerQuery(QStringLiteral("Painel"), request, session, [&](CallQuery &query) {
        const QByteArray key = figuresKey(query);
        // The panel's figures are kept as one set, while the totals inside go through totalsOf
        // under the same key, so the panel and the call list with the same filter share them.
        const PanelFigures figures = m_panels.get(key, [&] {
            // The values fill PanelFigures by position, so their order here must follow the order
            // of its fields.
            return PanelFigures{totalsOf(query, key),
                                query.callsPerDay(),
                                query.callsPerHour(),
                                query.topExtensions(CallQuery::Measure::Cost, kRanked),
                                query.topUsers(CallQuery::Measure::Cost, kRanked),
                                query.costPerDepartment()};
        });
        const CallQuery::Totals &totals = figures.totals;
        const QString money = Money::fromUnits(totals.costUnits).toMoneyText();
        QString body = filterForm(QStringLiteral("/"), query.filter());
        // This row stays open through the loop of cards; the duration and cost card after it
        // closes it.
        body += QStringLiteral("<div class=\"row\" id=\"totais\">");
        for (const auto &[name, count] :
             {std::pair{QStringLiteral("Chamadas"), totals.calls},
              std::pair{QStringLiteral("Saída"), totals.outgoing()},
              std::pair{QStringLiteral("Entrada"), totals.incoming},
              std::pair{QStringLiteral("Internas"), totals.internal},
              std::pair{QStringLiteral("Não atendidas"), totals.unanswered}}) {
            body += QStringLiteral("<div class=\"col\"><div class=\"card mb-3\"><div "
                                   "class=\"card-body\"><div class=\"text-muted\">%1</div><div "
                                   "class=\"fs-4\">%2</div></div></div></div>")
                        .arg(name)
                        .arg(count);
        }
        // The five closing tags end the figure, the card's body, the card, its column and the row
        // of totals. The row opened at the end holds the charts and is closed after the last one.
        body +=
            QStringLiteral("<div class=\"col\"><div class=\"card mb-3\"><div class=\"card-body\">"
                           "<div class=\"text-muted\">Duração · custo</div><div class=\"fs-4\">"
                           "%1 · %2</div></div></div></div></div><div class=\"row\">")
                .arg(durationText(totals.seconds), money);

        // Every day of the period, those without calls as zero, as the desktop chart draws them.
        QMap<QDate, qint64> perDay;
        for (const auto &[day, calls] : figures.perDay)
            perDay.insert(day, calls);
        QList<ChartRow> days;
        // daysTo leaves out the last day, so the test allows periods of up to kEveryDayUpTo days:
        // 1 to 31 January is 30 by daysTo but 31 days. In a longer period only the days the query
        // returned are drawn.
        const bool everyDay = query.filter().inicio.daysTo(query.filter().fim) < kEveryDayUpTo;
        // value gives 0 for a day not in the map and the day's own count otherwise, so inserting
        // it back fills the gaps without changing a real figure.
        for (QDate day = query.filter().inicio; everyDay && day <= query.filter().fim;
             day = day.addDays(1))
            perDay.insert(day, perDay.value(day));
        // The map runs in date order, whatever the order the query gave the days in.
        for (auto it = perDay.cbegin(); it != perDay.cend(); ++it)
            days.append({it.key().toString(QStringLiteral("dd/MM/yyyy")), it.value(),
                         QString::number(it.value())});
        // The choice counts rows after the gaps are filled: exactly kBarsUpTo days are still bars,
        // one more makes a line.
        body += chartTable(QStringLiteral("Chamadas por dia"),
                           days.size() > kBarsUpTo ? QStringLiteral("line") : QStringLiteral("bar"),
                           QStringLiteral("Dia"), QStringLiteral("Chamadas"), days);
        QList<ChartRow> hours;
        const QList<qint64> &perHour = figures.perHour;
        // The position in the list is the hour, padded to two digits: position 7 becomes "07h".
        for (int hour = 0; hour < perHour.size(); ++hour) {
            hours.append({QStringLiteral("%1h").arg(hour, 2, 10, QChar(u'0')), perHour[hour],
                          QString::number(perHour[hour])});
        }
        body += chartTable(QStringLiteral("Chamadas por hora"), QStringLiteral("bar"),
                           QStringLiteral("Hora"), QStringLiteral("Chamadas"), hours);
        body += chartTable(QStringLiteral("Ramais que mais custaram"), QStringLiteral("barh"),
                           QStringLiteral("Ramal"), QStringLiteral("Custo"),
                           costRows(figures.topExtensions));
        body += chartTable(QStringLiteral("Códigos que mais custaram"), QStringLiteral("barh"),
                           QStringLiteral("Código"), QStringLiteral("Custo"),
                           costRows(figures.topUsers));
        QList<ChartRow> departments;
        // The units go in as the number to chart and the money text as what is read, so rounding
        // to the centavo does not touch the chart.
        for (const auto &[setor, units] : figures.costPerDepartment)
            departments.append({setor, units, Money::fromUnits(units).toMoneyText()});
        body += chartTable(QStringLiteral("Custo por setor"), QStringLiteral("doughnut"),
                           QStringLiteral("Setor"), QStringLiteral("Custo"), departments);
        body += QStringLiteral("</div>");
        // Audited with all the calls the figures cover; the list of calls, by contrast, records
        // only the rows on its page.
        auditAnswer(session, request, QStringLiteral("pagina"), totals.calls);
        return page(QStringLiteral("Painel"), body, &session, request);
    });
}

HttpResponse Portal::callsPage(const HttpRequest &request, const Session &session)
{
    return answerQuery(QStringLiteral("Chamadas"), request, session, [&](CallQuery &query) {
        const CallsPage asked = callsPageOf(request, query, true);
        // These names are bound by position, not by name: they must follow the order of the fields
        // in CallsPage, and reordering that struct means reordering them here.
        const auto &[totals, column, ascending, pageNumber, pages, rows] = asked;

        // Without `pagina`, choosing another order starts again at page 1 instead of landing in
        // the middle of the new one.
        const QUrlQuery kept =
            parametersBut(request, {QStringLiteral("ordem"), QStringLiteral("pagina")});
        QString table =
            QStringLiteral("<div class=\"table-responsive\"><table class=\"table "
                           "table-sm table-striped text-nowrap\" id=\"chamadas\"><thead><tr>");
        for (int each = 0; each < CallQuery::ColumnCount; ++each) {
            const QString name = CallQuery::columnName(CallQuery::Column(each));
            QUrlQuery sorted = kept;
            // Only the column now sorted ascending gets the '-', so clicking the same title turns
            // the order around each time, and clicking any other starts it ascending.
            sorted.addQueryItem(QStringLiteral("ordem"),
                                (each == column && ascending ? QStringLiteral("-") : QString()) +
                                    name);
            // All three texts go into a single arg call, which fills the places in one pass. In
            // separate calls, an encoded space in the link, "%20", could be taken for a place to
            // fill.
            table +=
                QStringLiteral("<th><a href=\"/chamadas?%1\">%2</a>%3</th>")
                    .arg(html(sorted.toString(QUrl::FullyEncoded)),
                         html(CallQuery::columnTitle(CallQuery::Column(each))),
                         each == column ? (ascending ? QStringLiteral(" ▲") : QStringLiteral(" ▼"))
                                        : QString());
        }
        table += QStringLiteral("</tr></thead><tbody>");
        for (const QueriedCall &queried : rows) {
            table += QStringLiteral("<tr>");
            for (int each = 0; each < CallQuery::ColumnCount; ++each)
                table += QStringLiteral("<td>%1</td>")
                             .arg(html(cellOf(queried, CallQuery::Column(each), true)));
            table += QStringLiteral("</tr>");
        }
        table += QStringLiteral("</tbody></table></div>");

        // Keeps `ordem`, unlike the title links, so moving between pages holds the order chosen.
        auto pageLink = [&](qint64 number, const QString &text) {
            QUrlQuery linked = parametersBut(request, {QStringLiteral("pagina")});
            linked.addQueryItem(QStringLiteral("pagina"), QString::number(number));
            // On page 1 "Anterior" asks for page 0, and on the last page "Próxima" asks for pages
            // + 1; both come out as disabled text with no link.
            const bool usable = number >= 1 && number <= pages && number != pageNumber;
            return usable ? QStringLiteral("<li class=\"page-item\"><a class=\"page-link\" "
                                           "href=\"/chamadas?%1\">%2</a></li>")
                                .arg(html(linked.toString(QUrl::FullyEncoded)), text)
                          : QStringLiteral("<li class=\"page-item disabled\"><span "
                                           "class=\"page-link\">%1</span></li>")
                                .arg(text);
        };
        // The download links take the filter but neither page nor order, so they cover the whole
        // query and not just the rows shown.
        const QString exported = html(kept.toString(QUrl::FullyEncoded));
        // The calls to arg fill the lowest places left, in turn: %1 the count, %2 and %3 duration
        // and cost, %4 and %5 the pages. The encoded link and the table go last and together,
        // since a '%' inside them would be read as a place by any arg that came later.
        const QString body =
            filterForm(QStringLiteral("/chamadas"), query.filter()) +
            (QStringLiteral("<p id=\"totais\">%1 · duração %2 · custo %3 · página %4 de %5"
                            "</p><p>Todas as chamadas da consulta: <a "
                            "href=\"/exportar/chamadas.csv?%6\">planilha</a> · <a "
                            "href=\"/exportar/chamadas.xlsx?%6\">Excel</a> · <a "
                            "href=\"/exportar/chamadas.pdf?%6\">PDF</a></p>%7<nav><ul "
                            "class=\"pagination pagination-sm\">%8%9</ul></nav>"))
                .arg(query.filter().view == CallView::Legs
                         ? countedText(totals.calls, u"perna", u"pernas")
                         : countedText(totals.calls, u"chamada", u"chamadas"))
                .arg(durationText(totals.seconds), Money::fromUnits(totals.costUnits).toMoneyText())
                .arg(pageNumber)
                .arg(pages)
                .arg(exported, table, pageLink(pageNumber - 1, QStringLiteral("Anterior")),
                     pageLink(pageNumber + 1, QStringLiteral("Próxima")));
        auditAnswer(session, request, QStringLiteral("pagina"), rows.size());
        return page(QStringLiteral("Chamadas"), body, &session, request);
    });
}

// Both tables are asked of the query on every request; nothing here is kept between requests as
// the panel's figures are.
HttpResponse Portal::costsPage(const HttpRequest &request, const Session &session)
{
    return answerQuery(QStringLiteral("Custos"), request, session, [&](CallQuery &query) {
        QList<QStringList> departments;
        for (const auto &[setor, units] : query.costPerDepartment())
            departments.append({setor, Money::fromUnits(units).toMoneyText()});
        QList<QStringList> users;
        // The largest int stands for no limit, so every code the query ranks is listed, where the
        // panel stops at kRanked.
        for (const CallQuery::Ranked &user :
             query.topUsers(CallQuery::Measure::Cost, std::numeric_limits<int>::max())) {
            users.append({user.code, user.nome, QString::number(user.calls),
                          durationText(user.seconds),
                          Money::fromUnits(user.costUnits).toMoneyText()});
        }
        const QString body =
            filterForm(QStringLiteral("/custos"), query.filter()) +
            QStringLiteral("<h2 class=\"h5\">Por setor</h2>") +
            table({QStringLiteral("Setor"), QStringLiteral("Custo")}, departments) +
            QStringLiteral("<h2 class=\"h5\">Por código de usuário</h2>") +
            table({QStringLiteral("Código"), QStringLiteral("Nome"), QStringLiteral("Chamadas"),
                   QStringLiteral("Duração"), QStringLiteral("Custo")},
                  users);
        // The count recorded is the rows of both tables together, not calls.
        auditAnswer(session, request, QStringLiteral("pagina"), departments.size() + users.size());
        return page(QStringLiteral("Custos"), body, &session, request);
    });
}

HttpResponse Portal::callsJson(const HttpRequest &request, const Session &session)
{
    // The filter is worked out here and not by answerQuery so that a bad parameter is answered by
    // ApiGate's refusal instead of an HTML page.
    QString problem;
    const std::optional<CallFilter> filter = scopedFilter(request, session, problem);
    if (!filter)
        return withSecurity(ApiGate::refusal(400, problem));
    // Comes after the filter check, so a bad parameter gets the API's refusal even when CSV was
    // asked for. callsCsv then works out the filter again through answerQuery.
    if (wantsCsv(request))
        return callsCsv(request, session);
    CallQuery query(storeFor(session), *filter);
    // A page past the last answers no calls, as an API should.
    const CallsPage asked = callsPageOf(request, query, false);
    const CallQuery::Totals &totals = asked.totals;
    const qint64 pageNumber = asked.number;
    QJsonArray rows;
    for (const QueriedCall &queried : asked.rows) {
        QJsonObject row;
        // The keys are the same column names that `ordem` accepts, so a caller can sort by any key
        // it receives. The values are all text, with the cost not cut to centavos.
        for (int each = 0; each < CallQuery::ColumnCount; ++each)
            row.insert(CallQuery::columnName(CallQuery::Column(each)),
                       cellOf(queried, CallQuery::Column(each)));
        rows.append(row);
    }
    // The counts, seconds and cost are those of the whole query, while `linhas` holds one page.
    // The cost goes as text, which spares it the rounding of a floating-point number.
    const QJsonObject answer{
        {QStringLiteral("chamadas"), totals.calls},
        {QStringLiteral("segundos"), totals.seconds},
        {QStringLiteral("custo"), Money::fromUnits(totals.costUnits).toPlainText()},
        {QStringLiteral("pagina"), pageNumber},
        {QStringLiteral("paginas"), asked.pages},
        {QStringLiteral("linhas"), rows}};
    auditAnswer(session, request, QStringLiteral("api"), rows.size());
    return withSecurity(
        {200, "application/json", QJsonDocument(answer).toJson(QJsonDocument::Compact), {}});
}

HttpResponse Portal::callsCsv(const HttpRequest &request, const Session &session)
{
    return answerQuery(QStringLiteral("Planilha"), request, session, [&](CallQuery &query) {
        // When a response comes back, it is the whole answer: no file is made here and no export
        // is audited at this point. Otherwise the file is built in memory within this request.
        if (std::optional<HttpResponse> background =
                backgroundExport(request, session, query, ExportJobs::Kind::CsvGz))
            return *std::move(background);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The byte order mark lets spreadsheet programs recognise UTF-8; without it some would
        // show accented letters wrongly.
        const qint64 written = writeCallsCsv(query, buffer, SpreadsheetEncoding::Utf8WithBom,
                                             QStringLiteral("a planilha"));
        auditAnswer(session, request, QStringLiteral("exportacao"), written);
        return withSecurity({200,
                             "text/csv; charset=utf-8",
                             bytes,
                             {{"Content-Disposition", "attachment; filename=\"chamadas.csv\""}}});
    });
}

HttpResponse Portal::callsXlsx(const HttpRequest &request, const Session &session)
{
    return answerQuery(QStringLiteral("Excel"), request, session, [&](CallQuery &query) {
        if (std::optional<HttpResponse> background =
                backgroundExport(request, session, query, ExportJobs::Kind::Xlsx))
            return *std::move(background);
        // Filled in by CallWorkbook::bytes with the count for the audit, so it must not be read
        // before that call returns.
        qint64 written = 0;
        QByteArray bytes;
        // A failure to make the workbook becomes a 422 page carrying its message, and leaves
        // before the export is audited.
        try {
            bytes = CallWorkbook::bytes(query, written);
        } catch (const Failure &error) {
            return refused(QStringLiteral("Excel"), error.message(), session, request, 422);
        }
        auditAnswer(session, request, QStringLiteral("exportacao"), written);
        return withSecurity({200,
                             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                             bytes,
                             {{"Content-Disposition", "attachment; filename=\"chamadas.xlsx\""}}});
    });
}

// Works in three steps inside one try: count the calls, turn away a query that is too large, then
// prepare the report, lay out its pages and write them to memory. Bytes and count are declared
// outside it because the audit and the answer need them afterwards.
HttpResponse Portal::callsPdf(const HttpRequest &request, const Session &session)
{
    QString problem;
    const std::optional<CallFilter> filter = scopedFilter(request, session, problem);
    if (!filter)
        return refused(QStringLiteral("PDF"), problem, session, request, 400);
    QByteArray bytes;
    qint64 calls = 0;
    try {
        CallStore &reportStore = storeFor(session);
        // Counted before any page is laid out, so a query too large costs only its totals. They
        // are asked of the query directly, not through totalsOf.
        calls = CallQuery(reportStore, *filter).totals().calls;
        // Exactly kPdfLargestCalls is still made; only above it does the person get a page with a
        // link to the spreadsheet instead.
        if (calls > kPdfLargestCalls) {
            // Hundreds of pages made in memory would hold a worker for minutes: the spreadsheet
            // carries any number of calls.
            const QUrlQuery same = parametersBut(request, {});
            // Nothing is left out of the parameters, so the spreadsheet offered answers the very
            // query that was too large for the PDF.
            return page(
                QStringLiteral("PDF"),
                alert(QStringLiteral("A consulta tem %1 chamadas; o PDF leva até %2. Estreite "
                                     "o período ou os filtros, ou baixe a planilha, que leva "
                                     "todas.")
                          .arg(calls)
                          .arg(kPdfLargestCalls)) +
                    QStringLiteral("<p><a href=\"/exportar/chamadas.csv?%1\">Planilha com todas "
                                   "as chamadas da consulta</a></p>")
                        .arg(html(same.toString(QUrl::FullyEncoded))),
                &session, request, 422);
        }
        // Uses the same store and filter as the count above, so the limit was checked against the
        // question the report answers.
        PreparedReport report = prepareQueryReport(reportStore, *filter, m_settings.regional);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        writePdf(generatePages(report, m_settings.regional), buffer);
    } catch (const Failure &error) {
        // The filter was already accepted by now, so a failure here is answered as the server's,
        // with 500, and not as a bad request.
        return refused(QStringLiteral("PDF"), error.message(), session, request, 500);
    }
    auditAnswer(session, request, QStringLiteral("exportacao"), calls);
    return withSecurity({200,
                         "application/pdf",
                         bytes,
                         {{"Content-Disposition", "attachment; filename=\"chamadas.pdf\""}}});
}
