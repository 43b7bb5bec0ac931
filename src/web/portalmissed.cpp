/*
 * Answers for missed calls as a page, JSON or CSV, all from one calculation. missedAnswer runs the
 * query once and derives totals, departments and extensions from the same list. missedPage gets
 * its query from answerQuery, while missedJson builds the filter itself and refuses a bad one with
 * 400. Each form is audited with its number of rows just before it is returned. A missing mean is
 * a dash on the page, null in JSON and an empty cell in CSV.
 */
#include "portal.h"

#include "call/duration.h"
#include "files/spreadsheet.h"
#include "portalhtml.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace PortalHtml;

// The missed calls of a period within the person's scope: how many were returned, how soon, and
// how many were not, by department and by extension.

namespace {

struct MissedAnswer
{
    // Only the counts and the seconds are added up; setor, ramal and nome are not set.
    CallQuery::MissedFigures total;
    QList<CallQuery::MissedFigures> departments;
    QList<CallQuery::MissedFigures> extensions;
};

// Seconds are summed rather than means averaged, so that each return weighs the same: 60 seconds
// over 1 return and 60 over 3 make 120 over 4, or 30 each, where averaging 60 and 20 would give
// 40. With no figures the totals keep their initial values.
MissedAnswer missedAnswer(CallQuery &query)
{
    const QList<CallQuery::MissedFigures> figures = query.missedPerExtension();
    MissedAnswer answer{
        {}, CallQuery::missedByDepartment(figures), CallQuery::missedByExtension(figures)};
    for (const CallQuery::MissedFigures &each : figures) {
        answer.total.missed += each.missed;
        answer.total.returned += each.returned;
        answer.total.returnSeconds += each.returnSeconds;
    }
    return answer;
}

QString meanText(const CallQuery::MissedFigures &figures)
{
    const std::optional<qint64> mean = figures.meanReturnSeconds();
    return mean ? durationText(*mean) : QStringLiteral("—");
}

// The order is fixed: missedPage pairs these four cells by position with its card names and column
// headings.
QStringList countCells(const CallQuery::MissedFigures &figures)
{
    return {QString::number(figures.missed), QString::number(figures.returned),
            QString::number(figures.notReturned()), meanText(figures)};
}

// The mean's key stays even without a value, as null, so a reader finds the same four keys in each
// object.
QJsonObject countsJson(const CallQuery::MissedFigures &figures)
{
    const std::optional<qint64> mean = figures.meanReturnSeconds();
    return {{QStringLiteral("perdidas"), figures.missed},
            {QStringLiteral("retornadas"), figures.returned},
            {QStringLiteral("nao_retornadas"), figures.notReturned()},
            {QStringLiteral("segundos_ate_retorno"), mean ? QJsonValue(*mean) : QJsonValue()}};
}

// Used for the page only; JSON and CSV give an empty name as it is, so a program does not take the
// label for a department.
QString departmentName(const QString &setor)
{
    return setor.isEmpty() ? QStringLiteral("(sem setor)") : setor;
}

} // namespace

HttpResponse Portal::missedPage(const HttpRequest &request, const Session &session)
{
    return answerQuery(
        QStringLiteral("Chamadas perdidas"), request, session, [&](CallQuery &query) {
            const MissedAnswer answer = missedAnswer(query);
            // Filled from the query's own filter, not from the request, so the form shows what was
            // counted.
            QString body = filterForm(QStringLiteral("/chamadas-perdidas"), query.filter());
            body += QStringLiteral("<div class=\"row\" id=\"totais\">");
            const QStringList totals = countCells(answer.total);
            const QString names[] = {QStringLiteral("Perdidas"), QStringLiteral("Retornadas"),
                                     QStringLiteral("Não retornadas"),
                                     QStringLiteral("Tempo médio até o retorno")};
            // Four is the length of both `names` and the list from countCells; a figure added to
            // one must be added to the other and here.
            for (int each = 0; each < 4; ++each) {
                body += QStringLiteral("<div class=\"col\"><div class=\"card mb-3\"><div "
                                       "class=\"card-body\"><div class=\"text-muted\">%1</div><div "
                                       "class=\"fs-4\">%2</div></div></div></div>")
                            .arg(names[each], html(totals[each]));
            }
            body += QStringLiteral("</div>");
            const QStringList counts = {QStringLiteral("Perdidas"), QStringLiteral("Retornadas"),
                                        QStringLiteral("Não retornadas"),
                                        QStringLiteral("Tempo médio até o retorno")};
            QList<QStringList> departments;
            // The cells put in front must match the headings put before `counts` below: one for a
            // department, two for an extension, which makes 5 and 6 columns.
            for (const CallQuery::MissedFigures &each : answer.departments)
                departments.append(QStringList{departmentName(each.setor)} + countCells(each));
            QList<QStringList> extensions;
            for (const CallQuery::MissedFigures &each : answer.extensions)
                extensions.append(QStringList{each.ramal, each.nome} + countCells(each));
            body += QStringLiteral("<h2 class=\"h5\">Por setor</h2>") +
                    table(QStringList{QStringLiteral("Setor")} + counts, departments) +
                    QStringLiteral("<h2 class=\"h5\">Por ramal</h2>") +
                    table(QStringList{QStringLiteral("Ramal"), QStringLiteral("Nome")} + counts,
                          extensions);
            // Counts the rows of both tables, so 3 departments and 12 extensions are audited as
            // 15; the four cards are left out.
            auditAnswer(session, request, QStringLiteral("pagina"),
                        departments.size() + extensions.size());
            return page(QStringLiteral("Chamadas perdidas"), body, &session, request);
        });
}

HttpResponse Portal::missedJson(const HttpRequest &request, const Session &session)
{
    QString problem;
    // Without a filter, `problem` becomes the text of the refusal, and neither the query nor the
    // audit below is reached.
    const std::optional<CallFilter> filter = scopedFilter(request, session, problem);
    if (!filter)
        return withSecurity(ApiGate::refusal(400, problem));
    CallQuery query(storeFor(session), *filter);
    const MissedAnswer answer = missedAnswer(query);
    if (wantsCsv(request)) {
        // A row a department, then a row an extension, as the page's two tables.
        const auto line = [](const QString &por, const QString &setor,
                             const CallQuery::MissedFigures &each) {
            // The mean goes out as bare seconds, not through durationText, so that a spreadsheet
            // can calculate with it.
            const std::optional<qint64> mean = each.meanReturnSeconds();
            return spreadsheetLine({por, setor, each.ramal, each.nome, QString::number(each.missed),
                                    QString::number(each.returned),
                                    QString::number(each.notReturned()),
                                    mean ? QString::number(*mean) : QString()})
                .toUtf8();
        };
        // The first three bytes are the UTF-8 byte order mark, by which spreadsheet programs
        // recognise the encoding and show accents right. The eight headings must keep the order of
        // the cells in `line`.
        QByteArray bytes =
            "\xEF\xBB\xBF" +
            spreadsheetLine(
                {QStringLiteral("Por"), QStringLiteral("Setor"), QStringLiteral("Ramal"),
                 QStringLiteral("Nome"), QStringLiteral("Perdidas"), QStringLiteral("Retornadas"),
                 QStringLiteral("Nao_Retornadas"), QStringLiteral("Segundos_Ate_Retorno")})
                .toUtf8();
        for (const CallQuery::MissedFigures &each : answer.departments)
            bytes += line(QStringLiteral("setor"), each.setor, each);
        // An extension's row leaves Setor empty, and Por tells the two kinds apart. Both kinds are
        // made from the same figures, so a sum over the whole column would mix two groupings of
        // the same calls.
        for (const CallQuery::MissedFigures &each : answer.extensions)
            bytes += line(QStringLiteral("ramal"), QString(), each);
        auditAnswer(session, request, QStringLiteral("api"),
                    answer.departments.size() + answer.extensions.size());
        return withSecurity(
            {200,
             "text/csv; charset=utf-8",
             bytes,
             {{"Content-Disposition", "attachment; filename=\"chamadas-perdidas.csv\""}}});
    }
    QJsonArray departments;
    for (const CallQuery::MissedFigures &each : answer.departments) {
        QJsonObject row = countsJson(each);
        row.insert(QStringLiteral("setor"), each.setor);
        departments.append(row);
    }
    QJsonArray extensions;
    for (const CallQuery::MissedFigures &each : answer.extensions) {
        QJsonObject row = countsJson(each);
        row.insert(QStringLiteral("ramal"), each.ramal);
        row.insert(QStringLiteral("nome"), each.nome);
        extensions.append(row);
    }
    // The totals sit at the top level beside the period, not in an object of their own; the CSV
    // carries neither.
    QJsonObject body = countsJson(answer.total);
    body.insert(QStringLiteral("inicio"), filter->inicio.toString(Qt::ISODate));
    body.insert(QStringLiteral("fim"), filter->fim.toString(Qt::ISODate));
    body.insert(QStringLiteral("setores"), departments);
    body.insert(QStringLiteral("ramais"), extensions);
    auditAnswer(session, request, QStringLiteral("api"), departments.size() + extensions.size());
    return withSecurity(
        {200, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact), {}});
}
