#pragma once

#include "apigate.h"
#include "directorylogin.h"
#include "files/exportjobs.h"
#include "httpserver.h"
#include "pendinglogins.h"
#include "portalmetrics.h"
#include "portalsessions.h"
#include "recentanswers.h"
#include "settings/appsettings.h"
#include "store/callquery.h"

#include <functional>
#include <memory>
#include <mutex>
#include <QHash>
#include <QSet>
#include <thread>
#include <unordered_map>

class CallStore;

// The web portal's pages: a login, then the panel, the calls and the costs each person may see,
// sorted and paged on the server, the same as a spreadsheet, a PDF and JSON. Every question goes
// through the person's scope; every login, page and export goes to the audit.
class Portal
{
public:
    static constexpr int kMaxFailures = PortalSessions::kMaxFailures;
    static constexpr int kPageRows = 100;
    static constexpr int kAuditRows = 200;
    static constexpr qint64 kPdfLargestCalls = 10'000; // about 220 pages
    static constexpr int kRanked = 10;                 // bars in each of the panel's rankings
    static constexpr int kBarsUpTo = 62;               // days drawn as bars; more, as a line
    static constexpr int kEveryDayUpTo = 3 * 366;      // periods whose days without calls show as 0
    // How long the figures of a question are shared before they are worked out again, when no
    // call came or went in between: a call edited shows in them after at most this.
    static constexpr std::chrono::seconds kFiguresLifetime{30};
    // From a question's second page on, its order of calls is kept as long, when it has at most
    // this many calls (about 4 MB), for at most kOrdersKept questions at once: each page then reads
    // only its own calls. A question's first page is read alone, which is quicker than its order.
    static constexpr qint64 kOrderKeptUpTo = 500'000;
    static constexpr std::size_t kOrdersKept = 16;
    // A CSV export of more calls than this is made in the background, not within the request.
    static constexpr qint64 kBackgroundExportFrom = 100'000;

    // A QGuiApplication must exist: the PDF export measures text.
    Portal(const AppSettings &settings, bool https,
           std::chrono::seconds figuresLifetime = kFiguresLifetime);
    ~Portal();

    // Answers the request, counting it for /metrics.
    HttpResponse handle(const HttpRequest &request);
    void setBackgroundExportFrom(qint64 calls) { m_backgroundExportFrom = calls; }

private:
    using Session = PortalSessions::Session;

    HttpResponse answer(const HttpRequest &request);
    // /metrics ([Web] metrics): the counts, only to the addresses of [Web] metricsFrom.
    HttpResponse metricsAnswer(const HttpRequest &request);

    // What the panel draws.
    struct PanelFigures
    {
        CallQuery::Totals totals;
        QList<QPair<QDate, qint64>> perDay;
        QList<qint64> perHour;
        QList<CallQuery::Ranked> topExtensions;
        QList<CallQuery::Ranked> topUsers;
        QList<QPair<QString, qint64>> costPerDepartment;
    };

    // This thread's own store connection.
    CallStore &store();
    // The same, showing dialled numbers as the person's role may see them.
    CallStore &storeFor(const Session &session);
    // The calls the request asks for within the person's scope; none, said in `problem`, when a
    // parameter is bad.
    std::optional<CallFilter> scopedFilter(const HttpRequest &request, const Session &session,
                                           QString &problem) const;
    // The answer to the request's question within the person's scope; a page saying what is
    // wrong when a parameter is bad.
    HttpResponse answerQuery(const QString &title, const HttpRequest &request,
                             const Session &session,
                             const std::function<HttpResponse(CallQuery &)> &answer);
    // The question with the store's contents now: two askers with the same key get the same
    // figures.
    QByteArray figuresKey(const CallQuery &query);
    CallQuery::Totals totalsOf(CallQuery &query, const QByteArray &figures);
    // The page of calls the request asks for, in its order, with the question's totals.
    struct CallsPage
    {
        CallQuery::Totals totals;
        CallQuery::Column column = CallQuery::DataFinal;
        bool ascending = true;
        qint64 number = 1;
        qint64 pages = 1;
        QList<QueriedCall> rows;
    };
    // `lastPageAtMost`: a page past the last shows the last.
    CallsPage callsPageOf(const HttpRequest &request, CallQuery &query, bool lastPageAtMost);
    // The calls of a page of a question of `count` calls.
    QList<QueriedCall> pageRows(CallQuery &query, const QByteArray &figures,
                                CallQuery::Column column, bool ascending, qint64 offset, int limit,
                                qint64 count);
    HttpResponse loginPage(const HttpRequest &request, const QString &said = {}, int status = 200);
    HttpResponse logIn(const HttpRequest &request);
    // The session, audited with how the second factor was given (empty: none), and `answer` (a
    // page; by default the way to the panel) with its cookie.
    HttpResponse openSession(const HttpRequest &request, const PortalUser &user,
                             const QString &secondFactor,
                             std::optional<HttpResponse> answer = std::nullopt);

    // The second factor (portaltwofactor.cpp): after the password, a code or the enrolment the
    // settings require before any page; and the page where a person enrols, or sees theirs.
    HttpResponse afterPassword(const HttpRequest &request, const PortalUser &user);
    HttpResponse secondStep(const HttpRequest &request);
    HttpResponse codePage(const HttpRequest &request, const PendingLogins::Pending &pending,
                          const QString &said = {}, int status = 200);
    HttpResponse checkCode(const HttpRequest &request, const QByteArray &token,
                           const PendingLogins::Pending &pending);
    HttpResponse enrolPage(const HttpRequest &request, const QByteArray &token,
                           const PendingLogins::Pending &pending);
    HttpResponse twoFactorPage(const HttpRequest &request, const Session &session);
    // Keeps the secret offered to `offerKey` when the form's code is one of its: the recovery
    // codes. None when not, with `said` telling why and `secret` the one to show again.
    std::optional<QStringList> confirmEnrolment(const HttpRequest &request,
                                                const QByteArray &offerKey, const PortalUser &user,
                                                QByteArray &secret, QString &said);
    // The person whose password it is: a portal user's own, else the directory's, for a login
    // the portal does not hold. Why not, for the audit, in `outcome.why`.
    DirectoryLogin::Outcome checkedLogin(const QString &login, const QByteArray &password);
    // Ends the request's session, or with `everywhere` every session of its login.
    HttpResponse logOut(const HttpRequest &request, const Session &session, bool everywhere);
    HttpResponse panelPage(const HttpRequest &request, const Session &session);
    HttpResponse callsPage(const HttpRequest &request, const Session &session);
    HttpResponse costsPage(const HttpRequest &request, const Session &session);
    HttpResponse callsJson(const HttpRequest &request, const Session &session);
    HttpResponse costsJson(const HttpRequest &request, const Session &session);
    // The session of an API request: its token's login, else the browser's cookie; a refusal
    // said in `refusal` when neither lets it in.
    std::optional<Session> apiSessionOf(const HttpRequest &request,
                                        std::optional<HttpResponse> &refusal);
    // Whether the API is asked for the export's spreadsheet rather than JSON.
    static bool wantsCsv(const HttpRequest &request);
    // "Chamadas perdidas" and its JSON: the missed calls returned and not, by department and
    // extension.
    HttpResponse missedPage(const HttpRequest &request, const Session &session);
    HttpResponse missedJson(const HttpRequest &request, const Session &session);
    HttpResponse callsCsv(const HttpRequest &request, const Session &session);
    HttpResponse callsXlsx(const HttpRequest &request, const Session &session);
    HttpResponse callsPdf(const HttpRequest &request, const Session &session);
    HttpResponse auditPage(const HttpRequest &request, const Session &session);
    HttpResponse webhooksPage(const HttpRequest &request, const Session &session);
    // "Estações" and its JSON (portalstations.cpp): every capture station's heartbeat.
    HttpResponse stationsPage(const HttpRequest &request, const Session &session);
    HttpResponse stationsJson(const HttpRequest &request, const Session &session);
    // The refusal, audited, of a page or API route for administrators to anyone else.
    std::optional<HttpResponse> administratorsOnly(const HttpRequest &request,
                                                   const Session &session, const QString &title);
    HttpResponse staticFile(const QString &path) const;
    // Exports in the background (portalexports.cpp): none without a data folder to keep them.
    static std::unique_ptr<ExportJobs> exportJobsFor(const AppSettings &settings);
    // The answer that the export is being made, when the query has too many calls for the
    // request; none when it is to be answered at once.
    std::optional<HttpResponse> backgroundExport(const HttpRequest &request,
                                                 const Session &session, CallQuery &query,
                                                 ExportJobs::Kind kind);
    HttpResponse exportsPage(const HttpRequest &request, const Session &session);
    HttpResponse exportsJson(const HttpRequest &request, const Session &session);
    HttpResponse exportedFile(const HttpRequest &request, const Session &session,
                              const QString &id);
    std::optional<Session> sessionOf(const HttpRequest &request);
    void audit(const QString &login, const HttpRequest &request, const QString &action,
               const QString &details);
    // Audits a page or export: its parameters, the person's scope and how many rows it gave.
    void auditAnswer(const Session &session, const HttpRequest &request, const QString &action,
                     qint64 rows);
    HttpResponse page(const QString &title, const QString &body, const Session *session,
                      const HttpRequest &request, int status = 200) const;
    HttpResponse refused(const QString &title, const QString &why, const Session &session,
                         const HttpRequest &request, int status) const;
    HttpResponse withSecurity(HttpResponse response) const;
    // Whether the browser speaks HTTPS: to the portal, or to a proxy on this machine that says so.
    bool browserUsesHttps(const HttpRequest &request) const;
    QByteArray cookie(const QByteArray &name, const QByteArray &value, const QByteArray &path,
                      const HttpRequest &request) const;

    AppSettings m_settings;
    bool m_https;
    PortalSessions m_sessions;
    PendingLogins m_pending;
    ApiGate m_apiGate;
    std::unique_ptr<DirectoryLogin> m_directory;                     // none without [Web] ldapUrl
    QHash<QString, std::pair<QByteArray, QByteArray>> m_staticFiles; // type and bytes, by path
    RecentAnswers<PanelFigures> m_panels;
    RecentAnswers<CallQuery::Totals> m_totals;
    RecentAnswers<QList<qint64>> m_orders;
    RecentAnswers<bool> m_pagedOnce; // the questions whose first page was read alone
    QSet<QString> m_hosts;           // the names the portal answers to, lower case
    PortalMetrics m_metrics;
    StoreFiguresReader m_storeFigures;
    std::mutex m_storesLock;
    std::unordered_map<std::thread::id, std::unique_ptr<CallStore>> m_stores;
    qint64 m_backgroundExportFrom = kBackgroundExportFrom;
    std::unique_ptr<ExportJobs> m_exports; // waits for its jobs before the rest goes
};
