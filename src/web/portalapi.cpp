/*
 * Settles whom an API request acts for, and answers the costs as JSON pages or as one CSV.
 * apiSessionOf tries the token before the browser's cookie and gives the Session from which
 * costsJson takes the scope, the number masking and the login it audits. costsJson checks the
 * grouping and the filter before it queries, then has costLines build the whole sorted list, which
 * both formats share. The CSV writes every line; the JSON adds up every line but lists one page,
 * so its totals cover the whole answer.
 */
#include "portal.h"

#include "files/spreadsheet.h"
#include "store/callquery.h"
#include "store/callstore.h"
#include "tariff/money.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The API's own answers: who asks, and the costs grouped as the cost reports group them.

namespace {

// One line of /api/custos: a department, an extension or a user code and what its calls add up
// to.
struct CostLine
{
    QString chave;
    // Stays empty for a department, which has only its key.
    QString nome;
    qint64 calls = 0;
    qint64 seconds = 0;
    // Whole Money units, so adding lines up rounds nothing; they become text only when the answer
    // is written.
    qint64 costUnits = 0;
};

struct Grouping
{
    QStringView por;    // the value of `por`
    QString keyHeading; // the CSV's first column
};
// costsJson refuses a `por` that is not listed here. costLines takes whatever is neither setor nor
// ramal as user codes, so a new entry needs its own branch there.
const Grouping kGroupings[] = {
    {u"setor", QStringLiteral("Setor")},
    {u"ramal", QStringLiteral("Ramal")},
    {u"usuario", QStringLiteral("Cod_Usuario")},
};

QList<CostLine> costLines(CallQuery &query, QStringView por)
{
    QList<CostLine> lines;
    if (por == u"setor") {
        // The cost reports' figures, their users added up into their department.
        QMap<QString, CostLine> departments;
        for (const CallQuery::UserInDepartment &user : query.usersPerDepartment()) {
            // The first user of a department creates its line with zeros and the next ones add to
            // it: users with 3 and 5 calls give a line of 8.
            CostLine &line = departments[user.setor];
            line.chave = user.setor;
            line.calls += user.calls;
            line.seconds += user.seconds;
            line.costUnits += user.costUnits;
        }
        lines = departments.values();
    } else {
        // The largest int as the limit asks for the whole ranking: the CSV and the JSON totals
        // need every line, not just the first ones.
        const QList<CallQuery::Ranked> ranked =
            por == u"ramal"
                ? query.topExtensions(CallQuery::Measure::Cost, std::numeric_limits<int>::max())
                : query.topUsers(CallQuery::Measure::Cost, std::numeric_limits<int>::max());
        for (const CallQuery::Ranked &each : ranked)
            lines.append({each.code, each.nome, each.calls, each.seconds, each.costUnits});
    }
    // Dearest first, equal costs by key: A 500, C 300, B 300 come out as A, B, C. Each page
    // request builds the list anew, so without the tie-break lines of equal cost could move
    // between pages. Keys compare as text, so "10" comes before "9".
    std::stable_sort(lines.begin(), lines.end(), [](const CostLine &a, const CostLine &b) {
        return a.costUnits != b.costUnits ? a.costUnits > b.costUnits : a.chave < b.chave;
    });
    return lines;
}

} // namespace

bool Portal::wantsCsv(const HttpRequest &request)
{
    return request.accept.contains(u"text/csv", Qt::CaseInsensitive);
}

std::optional<Portal::Session> Portal::apiSessionOf(const HttpRequest &request,
                                                    std::optional<HttpResponse> &refusal)
{
    // No admission at all leads on to the cookie; an admission without a user is a refusal and
    // ends here, even if the browser also has a valid session.
    std::optional<ApiGate::Admission> admitted = m_apiGate.admit(request, store());
    if (!admitted) {
        // A browser's own page asking with its session cookie.
        std::optional<Session> session = sessionOf(request);
        if (!session)
            refusal = withSecurity(ApiGate::refusal(
                401, QStringLiteral("Entre no portal ou diga um token no cabeçalho "
                                    "Authorization: Bearer.")));
        return session;
    }
    if (!admitted->user) {
        refusal = withSecurity(admitted->refusal);
        return std::nullopt;
    }
    // A session for this request alone: it is not added to m_sessions, and both its times are now.
    const QDateTime now = QDateTime::currentDateTime();
    return Session{*admitted->user, {}, now, now};
}

HttpResponse Portal::costsJson(const HttpRequest &request, const Session &session)
{
    QString problem;
    const QString por = request.query.value(QStringLiteral("por"), QStringLiteral("setor"));
    const auto grouping = std::find_if(std::begin(kGroupings), std::end(kGroupings),
                                       [&](const Grouping &each) { return each.por == por; });
    // With a bad grouping the filter is not even tried, so the 400 tells of the grouping first.
    if (grouping == std::end(kGroupings))
        problem = QStringLiteral("por pede setor, ramal ou usuario.");
    const std::optional<CallFilter> filter =
        problem.isEmpty() ? scopedFilter(request, session, problem) : std::nullopt;
    if (!filter)
        return withSecurity(ApiGate::refusal(400, problem));
    CallQuery query(storeFor(session), *filter);
    const QList<CostLine> lines = costLines(query, por);
    if (wantsCsv(request)) {
        // The leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding of the accented text.
        QByteArray bytes =
            "\xEF\xBB\xBF" + spreadsheetLine({grouping->keyHeading, QStringLiteral("Nome"),
                                              QStringLiteral("Chamadas"),
                                              QStringLiteral("Segundos"), QStringLiteral("Custo")})
                                 .toUtf8();
        for (const CostLine &line : lines)
            bytes += spreadsheetLine({line.chave, line.nome, QString::number(line.calls),
                                      QString::number(line.seconds),
                                      Money::fromUnits(line.costUnits).toText()})
                         .toUtf8();
        auditAnswer(session, request, QStringLiteral("api"), lines.size());
        return withSecurity({200,
                             "text/csv; charset=utf-8",
                             bytes,
                             {{"Content-Disposition", "attachment; filename=\"custos.csv\""}}});
    }
    // Rounds up: 100 lines give 199 / 100 = 1 page, 101 give 2, and an empty list still counts as
    // 1.
    const qint64 pages = std::max<qint64>(1, (lines.size() + kPageRows - 1) / kPageRows);
    // A missing, unreadable or negative number becomes page 1. A page past the last is kept as
    // asked and gets no rows, but the full totals.
    const qint64 pageNumber =
        std::max<qint64>(1, request.query.value(QStringLiteral("pagina")).toLongLong());
    QJsonArray rows;
    qint64 calls = 0, seconds = 0, costUnits = 0;
    for (qsizetype each = 0; each < lines.size(); ++each) {
        const CostLine &line = lines[each];
        calls += line.calls;
        seconds += line.seconds;
        costUnits += line.costUnits;
        // Comes after the sums so that lines of other pages still count. Indexes 0 to 99 are page
        // 1, and 100 starts page 2.
        if (each / kPageRows + 1 != pageNumber)
            continue;
        rows.append(
            QJsonObject{{QStringLiteral("chave"), line.chave},
                        {QStringLiteral("nome"), line.nome},
                        {QStringLiteral("chamadas"), line.calls},
                        {QStringLiteral("segundos"), line.seconds},
                        {QStringLiteral("custo"), Money::fromUnits(line.costUnits).toPlainText()}});
    }
    const QJsonObject answer{{QStringLiteral("por"), por},
                             {QStringLiteral("chamadas"), calls},
                             {QStringLiteral("segundos"), seconds},
                             {QStringLiteral("custo"), Money::fromUnits(costUnits).toPlainText()},
                             {QStringLiteral("pagina"), pageNumber},
                             {QStringLiteral("paginas"), pages},
                             {QStringLiteral("linhas"), rows}};
    auditAnswer(session, request, QStringLiteral("api"), rows.size());
    return withSecurity(
        {200, "application/json", QJsonDocument(answer).toJson(QJsonDocument::Compact), {}});
}
