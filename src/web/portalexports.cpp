// Exports too large for a request: made in the background, listed on "Exportações" for their
// owner, fetched through the session or the token, and mailed about when ready.
#include "common/failure.h"
#include "files/callexport.h"
#include "files/callworkbook.h"
#include "mail/mailmessage.h"
#include "portal.h"
#include "portalhtml.h"
#include "store/callstore.h"
#include "store/mailqueue.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace PortalHtml;

namespace {

// The page and the API both show these words, so changing one here also changes the `estado` that
// API clients read.
QString stateText(ExportJobs::State state)
{
    switch (state) {
    case ExportJobs::State::Running:
        return QStringLiteral("Em andamento");
    case ExportJobs::State::Ready:
        return QStringLiteral("Pronta");
    case ExportJobs::State::Failed:
        return QStringLiteral("Falhou");
    }
    return {};
}

// The address under which exportsJson (`api`) or exportsPage gives the file; both read the same
// `id` parameter.
QString downloadPath(const QString &id, bool api)
{
    return (api ? QStringLiteral("/api/exportacoes?id=") : QStringLiteral("/exportacoes?id=")) + id;
}

HttpResponse json(int status, const QJsonObject &object)
{
    return {status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact), {}};
}

// `arquivo` is present in every state but stays empty until the file is ready, so a client can
// wait for it to fill.
QJsonObject jobJson(const ExportJobs::Job &job)
{
    return {{QStringLiteral("id"), job.id},
            {QStringLiteral("estado"), stateText(job.state)},
            {QStringLiteral("inicio"), job.started.toString(Qt::ISODate)},
            {QStringLiteral("chamadas"), job.calls},
            {QStringLiteral("problema"), job.problem},
            {QStringLiteral("arquivo"),
             job.state == ExportJobs::State::Ready ? downloadPath(job.id, true) : QString()}};
}

} // namespace

// Gives null without a data folder, so whatever uses m_exports has to check it first.
std::unique_ptr<ExportJobs> Portal::exportJobsFor(const AppSettings &settings)
{
    if (settings.dataDirectory.isEmpty())
        return nullptr;
    return std::make_unique<ExportJobs>(settings.dataDirectory + QStringLiteral("/exportacoes"),
                                        settings.web.exportDays);
}

// Returning none hands the request back to the caller to answer at once. Otherwise the result is
// the whole answer: 202 when the job has started, 409 when it could not.
std::optional<HttpResponse> Portal::backgroundExport(const HttpRequest &request,
                                                     const Session &session, CallQuery &query,
                                                     ExportJobs::Kind kind)
{
    // The limit itself is still answered at once: with the default, 100000 calls are, and 100001
    // go to the background. Without m_exports the calls are not even counted here.
    if (!m_exports || query.totals().calls <= m_backgroundExportFrom)
        return std::nullopt;
    QString problem;
    const std::optional<CallFilter> filter = scopedFilter(request, session, problem);
    const bool api = ApiGate::isFor(request);
    m_exports->removeExpired(QDateTime::currentDateTimeUtc());
    const StoreConfig config = m_settings.store;
    // The job opens its own store and does not go through storeFor, so the masking for the
    // person's role has to be worked out here and carried along. Leaving it out would let the file
    // show numbers that the pages hide.
    const int maskDigits =
        session.user.papel == PortalUser::Role::Administrador ? 0 : m_settings.store.maskDigits;
    // The job goes on after this request is answered, so its functions capture copies of the
    // person and the settings, not references to the session or the request.
    const PortalUser user = session.user;
    const MailSettings mail = m_settings.mail;
    // The job's own connection: the request's belongs to the server's thread.
    auto exported = [config, maskDigits, filter = *filter](
                        const QString &path, const std::function<qint64(CallQuery &)> &write) {
        // The file's path, or for a CSV the device's address, goes into the name to keep the
        // stores of jobs running at the same time apart.
        CallStore store(config, QStringLiteral("exportacao-%1").arg(path));
        store.open();
        store.setMaskDigits(maskDigits);
        CallQuery calls(store, filter);
        return write(calls);
    };
    // Only a workbook gets a saver, because it is written to a path of its own. For the other kind
    // this stays an empty function, which the choice between startSaving and start tests below.
    const ExportJobs::Saver save =
        kind == ExportJobs::Kind::Xlsx ? ExportJobs::Saver([exported](const QString &path) {
            return exported(path,
                            [&](CallQuery &calls) { return CallWorkbook::save(calls, path); });
        })
                                       : ExportJobs::Saver();
    // The CSV goes to a device that ExportJobs supplies, so no path is known here and the device's
    // address stands in for it in the store's name.
    const ExportJobs::Writer csv = [exported](QIODevice &device) {
        return exported(QString::number(quintptr(&device)), [&](CallQuery &calls) {
            return writeCallsCsv(calls, device, SpreadsheetEncoding::Utf8WithBom,
                                 QStringLiteral("a exportação"));
        });
    };
    // Called with the finished job, whether it is ready or failed, and puts the matching letter in
    // the mail queue. Nothing is queued for a person without an address or when mail is not
    // configured.
    const ExportJobs::Finished mailed = [config, user, mail](const ExportJobs::Job &done) {
        if (user.email.isEmpty() || !mail.configured())
            return;
        MailMessage letter;
        letter.to = {user.email};
        letter.subject = done.state == ExportJobs::State::Ready
                             ? QStringLiteral("Bilhetador: exportação pronta")
                             : QStringLiteral("Bilhetador: exportação falhou");
        letter.text =
            done.state == ExportJobs::State::Ready
                ? QStringLiteral("A exportação de %1 chamadas está pronta. Baixe-a no portal, "
                                 "em Exportações: %2\n")
                      .arg(done.calls)
                      .arg(downloadPath(done.id, false))
                : QStringLiteral("A exportação não foi feita: %1\n").arg(done.problem);
        // A Failure while queueing is only logged: the export is already finished, and its owner
        // still finds it on the page.
        try {
            CallStore store(config, QStringLiteral("exportacao-aviso-%1").arg(done.id));
            store.open();
            MailQueue(store).add(letter.to, letter.subject,
                                 letter.compose(mail.from, QDateTime::currentDateTime()));
        } catch (const Failure &error) {
            qWarning("Exportação %s: aviso não enfileirado: %s", qUtf8Printable(done.id),
                     qUtf8Printable(error.message()));
        }
    };
    const std::optional<ExportJobs::Job> job =
        save ? m_exports->startSaving(session.user.login, kind, save, mailed)
             : m_exports->start(session.user.login, csv, mailed);
    // No job is taken to mean that this person already has one running. The API gets the reason as
    // JSON and a browser as a page, both with 409.
    if (!job) {
        const QString why =
            QStringLiteral("Já há uma exportação sua em andamento. Espere que termine (veja em "
                           "Exportações) antes de pedir outra.");
        if (api)
            return withSecurity(json(409, {{QStringLiteral("erro"), why}}));
        return refused(QStringLiteral("Exportação"), why, session, request, 409);
    }
    // Recorded only once the job has started. The row count is 0 because this request itself gives
    // no rows; the fetch of the file is audited separately in exportedFile.
    auditAnswer(session, request, QStringLiteral("exportacao em segundo plano"), 0);
    // The Location header gives the address to ask again: exportsJson answers it with the job's
    // state until the file is ready, then with the file itself.
    if (api) {
        HttpResponse answer = json(202, jobJson(*job));
        answer.headers.emplaceBack("Location", downloadPath(job->id, true).toUtf8());
        return withSecurity(answer);
    }
    const QString body =
        alert(QStringLiteral("A exportação tem mais de %1 chamadas e está sendo feita em segundo "
                             "plano. Quando estiver pronta, ela aparecerá em Exportações e você "
                             "receberá um e-mail.")
                  .arg(m_backgroundExportFrom)) +
        QStringLiteral("<p><a href=\"/exportacoes\">Exportações</a></p>");
    return page(QStringLiteral("Exportação em andamento"), body, &session, request, 202);
}

// Serves both the page and the API, so a refusal here is a page even for an API request.
HttpResponse Portal::exportedFile(const HttpRequest &request, const Session &session,
                                  const QString &id)
{
    // The login goes along with the id, so the lookup is for this person's exports. An empty path
    // and a file that does not open end in the same 404, which does not tell the cases apart.
    const QString path = m_exports ? m_exports->fileOf(session.user.login, id) : QString();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("Exportações"),
                       QStringLiteral("Esta exportação não existe, não é sua ou não está pronta."),
                       session, request, 404);
    // The file's ending decides the type and the name offered to the browser: .xlsx is a workbook,
    // and anything else is sent as a gzipped CSV.
    const bool workbook = path.endsWith(QStringLiteral(".xlsx"));
    audit(session.user.login, request, QStringLiteral("exportacao"),
          QStringLiteral("%1; arquivo=%2").arg(request.path, QFileInfo(path).fileName()));
    // The whole file is read into memory for the answer, so a fetch takes as much memory as the
    // file is large.
    return withSecurity(
        {200,
         workbook ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                  : "application/gzip",
         file.readAll(),
         {{"Content-Disposition", workbook ? "attachment; filename=\"chamadas.xlsx\""
                                           : "attachment; filename=\"chamadas.csv.gz\""}}});
}

HttpResponse Portal::exportsPage(const HttpRequest &request, const Session &session)
{
    // With an id the address is a download and the list is not built.
    if (const QString id = request.query.value(QStringLiteral("id")); !id.isEmpty())
        return exportedFile(request, session, id);
    // Runs before the jobs are listed, so that those it removes are not offered.
    if (m_exports)
        m_exports->removeExpired(QDateTime::currentDateTimeUtc());
    const QList<ExportJobs::Job> jobs =
        m_exports ? m_exports->jobsOf(session.user.login) : QList<ExportJobs::Job>();
    QString rows;
    for (const ExportJobs::Job &job : jobs) {
        // A ready job shows its link; any other shows its problem in the same column. The empty id
        // asks fileName for a name to use as the link's text.
        const QString fetched = job.state == ExportJobs::State::Ready
                                    ? QStringLiteral("<a href=\"%1\">Baixar %2</a>")
                                          .arg(html(downloadPath(job.id, false)),
                                               html(ExportJobs::fileName({}, job.kind)))
                                    : html(job.problem);
        // `fetched` is already markup with its parts escaped, so it goes in as it is; escaping it
        // again would show the link as text. Giving all four values to one arg() fills them in a
        // single pass, so a %1 inside a problem is not taken for a place to fill.
        rows +=
            QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                .arg(html(job.started.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"))),
                     html(stateText(job.state)), QString::number(job.calls), fetched);
    }
    const QString body =
        jobs.isEmpty()
            ? QStringLiteral("<p>Nenhuma exportação.</p>")
            : QStringLiteral("<table class=\"table table-sm\"><thead><tr><th>Início</th>"
                             "<th>Estado</th><th>Chamadas</th><th>Arquivo</th></tr></thead>"
                             "<tbody>%1</tbody></table>")
                  .arg(rows);
    return page(QStringLiteral("Exportações"), body, &session, request);
}

// With an id, gives that job's file or state; without one, the list of this person's jobs. Without
// m_exports the list is empty and any id gets 404.
HttpResponse Portal::exportsJson(const HttpRequest &request, const Session &session)
{
    if (const QString id = request.query.value(QStringLiteral("id")); !id.isEmpty()) {
        // Searches only the jobs of this login, so another person's id gets the same 404 as one
        // that does not exist.
        for (const ExportJobs::Job &job :
             m_exports ? m_exports->jobsOf(session.user.login) : QList<ExportJobs::Job>()) {
            if (job.id != id)
                continue;
            // A ready job answers with the file instead of JSON, so a client that keeps asking the
            // same address must look at the content type to know when it has the export.
            if (job.state == ExportJobs::State::Ready)
                return exportedFile(request, session, id);
            return withSecurity(json(200, jobJson(job)));
        }
        return withSecurity(
            json(404, {{QStringLiteral("erro"),
                        QStringLiteral("Esta exportação não existe ou não é sua.")}}));
    }
    QJsonArray listed;
    for (const ExportJobs::Job &job :
         m_exports ? m_exports->jobsOf(session.user.login) : QList<ExportJobs::Job>())
        listed.append(jobJson(job));
    return withSecurity(json(200, {{QStringLiteral("exportacoes"), listed}}));
}
