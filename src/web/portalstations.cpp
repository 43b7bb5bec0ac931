/*
 * Shows administrators the stations of the store, as an HTML page and as JSON or CSV. Both
 * handlers first pass administratorsOnly, then read StationBeats and judge the stations against
 * one `now` and one silence limit, so rows of an answer can't disagree about the moment. The page
 * and the CSV share kHeadings and cellsOf, while the JSON builds its own objects with raw values.
 * Each answer, refusals included, leaves an audit entry.
 */
#include "portal.h"
#include "portalhtml.h"

#include "capture/stationsilence.h"
#include "files/spreadsheet.h"
#include "store/stationbeats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace PortalHtml;

// "Estações": every capture station of the store, from its heartbeat, for administrators.

namespace {

// An invalid moment becomes an empty cell; cellsOf puts "nenhum" in its place where a station has
// no record yet.
QString when(const QDateTime &moment)
{
    return moment.isValid() ? moment.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
}

// The cells follow the order of kHeadings, nine of each: a column added, moved or dropped here
// must change there too, or the page and the CSV show values under the wrong heading. The state
// comes in ready-made because it depends on the caller's clock and silence limit.
QStringList cellsOf(const StationState &station, const QString &state)
{
    const StationBeat &beat = station.beat;
    return {beat.estacao,
            state,
            when(beat.batida),
            beat.ultimoRegistro.isValid() ? when(beat.ultimoRegistro) : QStringLiteral("nenhum"),
            QString::number(beat.chamadasHoje),
            QString::number(beat.bytesDiario),
            StationSilence::linkText(beat),
            beat.versao,
            beat.host};
}

const QStringList kHeadings = {QStringLiteral("Estação"),       QStringLiteral("Estado"),
                               QStringLiteral("Última batida"), QStringLiteral("Último registro"),
                               QStringLiteral("Chamadas hoje"), QStringLiteral("Bytes no diário"),
                               QStringLiteral("Ligação"),       QStringLiteral("Versão"),
                               QStringLiteral("Host")};

// An invalid moment becomes JSON null rather than an empty string, so the key is present in each
// row and a client can tell "never" from a date.
QJsonValue timestampJson(const QDateTime &moment)
{
    return moment.isValid() ? QJsonValue(moment.toString(Qt::ISODateWithMs)) : QJsonValue();
}

} // namespace

// An empty result means the caller may go on; otherwise it must return the response as it is. The
// refusal is audited before it is built, and takes the API's form or the portal's page according
// to the request, both with status 403.
std::optional<HttpResponse> Portal::administratorsOnly(const HttpRequest &request,
                                                       const Session &session, const QString &title)
{
    if (session.user.papel == PortalUser::Role::Administrador)
        return std::nullopt;
    audit(session.user.login, request, QStringLiteral("pagina recusada"), request.path);
    const QString why = QStringLiteral("Só administradores veem as estações.");
    if (ApiGate::isFor(request))
        return withSecurity(ApiGate::refusal(403, why));
    return refused(title, why, session, request, 403);
}

HttpResponse Portal::stationsPage(const HttpRequest &request, const Session &session)
{
    const QString title = QStringLiteral("Estações");
    if (auto refusal = administratorsOnly(request, session, title))
        return *refusal;
    StationBeats beats(store());
    const qint64 count = beats.count();
    // Rounds up, and keeps at least one page for an empty store: 0 stations give 1 page, kPageRows
    // stations give 1, kPageRows + 1 give 2.
    const qint64 pages = std::max<qint64>(1, (count + kPageRows - 1) / kPageRows);
    // A missing or unreadable `pagina` reads as 0 and becomes page 1; with 3 pages, 99 becomes 3.
    // The offset below is thus never negative nor past the last page.
    const qint64 number =
        std::clamp<qint64>(request.query.value(QStringLiteral("pagina")).toLongLong(), 1, pages);
    const QDateTime now = QDateTime::currentDateTime();
    const auto silence = StationSilence::silenceOf(m_settings.alarm);
    QList<QStringList> rows;
    for (const StationState &station : beats.list(kPageRows, int((number - 1) * kPageRows)))
        rows << cellsOf(station, StationSilence::stateText(station, now, silence));
    // The inner text gets its minutes before it is inserted as %2. A limit of 0 minutes or less
    // selects the sentence saying that no silent station is notified.
    QString body =
        QStringLiteral("<p>Cada estação de captura dá sinal a cada %1 segundos. %2</p>")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(StationSilence::beatPeriod())
                     .count())
            .arg(m_settings.alarm.stationSilenceMinutes > 0
                     ? QStringLiteral("Sem sinal por %1 minutos, ela é dada como "
                                      "silenciosa e [Alarm] mailTo é avisado.")
                           .arg(m_settings.alarm.stationSilenceMinutes)
                     : QStringLiteral("[Alarm] stationSilenceMinutes é 0: nenhuma "
                                      "estação silenciosa é avisada."));
    body += rows.isEmpty()
                ? QStringLiteral("<p>Nenhuma estação deu sinal ainda.</p>")
                : QStringLiteral("<div id=\"estacoes\">%1</div>").arg(table(kHeadings, rows));
    // At either end the link leads back to the same page: on page 1 of 3, "anterior" is 1 and
    // "próxima" is 2; on page 3 both stop within 1 to 3.
    if (pages > 1) {
        body += QStringLiteral("<p>Página %1 de %2 · <a href=\"/estacoes?pagina=%3\">anterior</a> "
                               "· <a href=\"/estacoes?pagina=%4\">próxima</a></p>")
                    .arg(number)
                    .arg(pages)
                    .arg(std::max<qint64>(1, number - 1))
                    .arg(std::min(pages, number + 1));
    }
    audit(session.user.login, request, QStringLiteral("pagina"), request.path);
    return page(title, body, &session, request);
}

// The CSV branch returns early with the whole list; `pagina` counts for the JSON answer alone.
HttpResponse Portal::stationsJson(const HttpRequest &request, const Session &session)
{
    if (auto refusal = administratorsOnly(request, session, QStringLiteral("Estações")))
        return *refusal;
    StationBeats beats(store());
    const QDateTime now = QDateTime::currentDateTime();
    const auto silence = StationSilence::silenceOf(m_settings.alarm);
    if (wantsCsv(request)) {
        // The three leading bytes are the UTF-8 byte order mark, by which spreadsheet programs
        // recognise the encoding and show the accented headings properly.
        QByteArray bytes = "\xEF\xBB\xBF" + spreadsheetLine(kHeadings).toUtf8();
        const QList<StationState> stations = beats.list();
        for (const StationState &station : stations)
            bytes +=
                spreadsheetLine(cellsOf(station, StationSilence::stateText(station, now, silence)))
                    .toUtf8();
        auditAnswer(session, request, QStringLiteral("api"), stations.size());
        return withSecurity({200,
                             "text/csv; charset=utf-8",
                             bytes,
                             {{"Content-Disposition", "attachment; filename=\"estacoes.csv\""}}});
    }
    const qint64 count = beats.count();
    const qint64 pages = std::max<qint64>(1, (count + kPageRows - 1) / kPageRows);
    // Unlike on the page, there is no upper bound: the number asked for is echoed in the answer.
    const qint64 number =
        std::max<qint64>(1, request.query.value(QStringLiteral("pagina")).toLongLong());
    QJsonArray rows;
    // Past the last page the list isn't read and `linhas` stays empty: page 9 of 3 answers pagina
    // 9, paginas 3 and no rows, so a client reading on knows it has reached the end. The check
    // also keeps a huge number out of the conversion to int.
    if (number <= pages) {
        for (const StationState &station : beats.list(kPageRows, int((number - 1) * kPageRows))) {
            const StationBeat &beat = station.beat;
            rows.append(QJsonObject{
                {QStringLiteral("estacao"), beat.estacao},
                {QStringLiteral("estado"), StationSilence::stateText(station, now, silence)},
                {QStringLiteral("silenciosa"), StationSilence::looksSilent(station, now, silence)},
                {QStringLiteral("batida"), timestampJson(beat.batida)},
                {QStringLiteral("ultimo_registro"), timestampJson(beat.ultimoRegistro)},
                {QStringLiteral("chamadas_hoje"), beat.chamadasHoje},
                {QStringLiteral("bytes_diario"), beat.bytesDiario},
                {QStringLiteral("ligado"), beat.ligado},
                {QStringLiteral("ligacao"), StationSilence::linkText(beat)},
                {QStringLiteral("versao"), beat.versao},
                {QStringLiteral("host"), beat.host},
                {QStringLiteral("silencio_avisado"), timestampJson(station.silencioAvisado)},
                {QStringLiteral("encerrada"), beat.encerrada}});
        }
    }
    // `estacoes` is the total over all pages, not the length of `linhas`; the audit entry below
    // counts the rows of this page.
    const QJsonObject answer{{QStringLiteral("estacoes"), count},
                             {QStringLiteral("pagina"), number},
                             {QStringLiteral("paginas"), pages},
                             {QStringLiteral("linhas"), rows}};
    auditAnswer(session, request, QStringLiteral("api"), rows.size());
    return withSecurity(
        {200, "application/json", QJsonDocument(answer).toJson(QJsonDocument::Compact), {}});
}
