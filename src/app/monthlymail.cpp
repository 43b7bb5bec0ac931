/*
 * Composes a month's mails, puts them in the store's queue and then has the due ones sent. For a
 * department, one filter feeds the totals, the missed calls and the charts, while its PDF comes
 * from a report request for the same department and period. The whole set reuses the PDFs its
 * caller already wrote. What happened, skipped departments and sending problems included, is
 * gathered as lines for the caller to print.
 */
#include "monthlymail.h"

#include "callcharts.h"
#include "common/countedtext.h"
#include "common/failure.h"
#include "layouts/reportrequest.h"
#include "mail/mailcourier.h"
#include "mail/mailmessage.h"
#include "missedcallstext.h"
#include "regional/datetimetext.h"
#include "store/callquery.h"
#include "store/departments.h"
#include "store/mailqueue.h"
#include "store/portalusers.h"
#include "tariff/money.h"

#include <QBuffer>

namespace {

// Used both to draw the image and as its width in the HTML, so the chart is shown unscaled.
constexpr QSize kChartSize{900, 500};

// The charts of the filter's calls, shown in the message one under the other.
void addCharts(MailMessage &message, CallStore &store, const CallFilter &filter,
               const QList<CallChart> &charts)
{
    // One query over the filter serves all the charts of the message.
    CallQuery query(store, filter);
    for (const CallChart chart : charts) {
        // The name is also the identifier that the cid: link below refers to, so the part and the
        // link must use the same one. The part's last field is true here and false for ordinary
        // attachments.
        const QString name = callChartFileName(chart) + QStringLiteral(".png");
        message.parts.append(
            {name, "image/png", chartPng(buildCallChart(query, chart), kChartSize), true});
        // The chart carries its title; `alt` names it where images are not shown.
        message.html += QStringLiteral("<p><img src=\"cid:%1\" alt=\"%2\" width=\"%3\"></p>")
                            .arg(name, callChartTitle(chart).toHtmlEscaped())
                            .arg(kChartSize.width());
    }
}

// The message's text, and the same as the start of its HTML, where the charts follow.
void setText(MailMessage &message, const QString &text)
{
    // Assigns the HTML where addCharts appends to it, so this has to run first; called afterwards
    // it would wipe out the charts.
    message.text = text;
    // Escaping comes before the line breaks are replaced, or the <br> tags would be escaped too
    // and shown as text.
    message.html = QStringLiteral("<p>%1</p>")
                       .arg(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
}

QString totalsText(CallStore &store, const CallFilter &filter)
{
    // The filter carries any scope, so the amount covers the same calls as the charts and the
    // missed-call figures.
    const CallQuery::Totals totals = CallQuery(store, filter).totals();
    return QStringLiteral("%1, %2 no total.")
        .arg(countedText(totals.calls, u"chamada", u"chamadas"),
             Money::fromUnits(totals.costUnits).toMoneyText());
}

// The department's manager, when their address is a portal login's: the calls that login sees.
std::optional<PortalUser> portalLoginOf(const QList<PortalUser> &people, const QString &email)
{
    // Letter case is ignored and the first match in the list decides. The caller has already
    // skipped departments without an address.
    for (const PortalUser &person : people) {
        if (person.email.compare(email, Qt::CaseInsensitive) == 0)
            return person;
    }
    return std::nullopt;
}

} // namespace

QStringList mailMonthlyReports(CallStore &store, const AppSettings &settings, QDate inicio,
                               QDate fim, const QList<MonthlyFile> &wholeSet)
{
    QStringList said;
    const QList<Department> departments = Departments(store).list();
    // With nobody to mail, the function ends without a word, even when the mail settings are
    // empty; those are complained of just when someone is waiting for a report.
    const bool anyone =
        !settings.reportsMailTo.isEmpty() ||
        std::any_of(departments.begin(), departments.end(),
                    [](const Department &department) { return !department.emailGestor.isEmpty(); });
    if (!anyone)
        return said;
    if (!settings.mail.configured()) {
        said << QStringLiteral("Nenhum relatório foi enviado por e-mail: preencha [Mail] host e "
                               "from nas configurações.");
        return said;
    }
    // The month in two forms: one for readers, the other, such as 2025-02, for the attachment's
    // name.
    const QString month = monthAndYearText(inicio);
    const QString monthFile = inicio.toString(QStringLiteral("yyyy-MM"));
    // Taken once, so the messages of one run are composed with the same time.
    const QDateTime now = QDateTime::currentDateTime();
    MailQueue queue(store);
    const QList<PortalUser> people = PortalUsers(store).list();
    for (const Department &department : departments) {
        if (department.emailGestor.isEmpty())
            continue;
        CallFilter filter;
        filter.inicio = inicio;
        filter.fim = fim;
        filter.setor = department.setor;
        // An address that belongs to no login, or a login without a scope, leaves the department
        // as the sole limit. When a scope lacks the department, the mail is skipped with a line
        // saying so, and the loop goes on to the next one.
        if (const auto login = portalLoginOf(people, department.emailGestor)) {
            filter.scope = login->scope();
            if (filter.scope && !filter.scope->setores.contains(department.setor)) {
                said << QStringLiteral("O relatório do setor %1 não foi enviado a %2: o setor "
                                       "está fora do que o login %3 vê no portal.")
                            .arg(department.setor, department.emailGestor, login->login);
                continue;
            }
        }
        MailMessage message;
        message.to = {department.emailGestor};
        message.subject =
            QStringLiteral("[Bilhetador] Custos do setor %1 em %2").arg(department.setor, month);
        // The department breakdown is turned off, since it would repeat the single department the
        // filter already names.
        setText(message, QStringLiteral("Custos do setor %1 em %2: %3\nO relatório vai anexo, em "
                                        "PDF.\n\n%4")
                             .arg(department.setor, month, totalsText(store, filter),
                                  missedCallsText(store, filter, false)));
        addCharts(
            message, store, filter,
            {CallChart::CallsPerDay, CallChart::TopExtensionsByCost, CallChart::TopUsersByCost});
        PreparedReport report =
            prepareReport(store, {ReportRequest::Kind::CustosSetor, inicio, fim, department.setor},
                          settings.regional);
        // The PDF is made in memory: the buffer writes straight into the byte array, so no file of
        // a single department is left in the reports' folder.
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        writePdf(generatePages(report, settings.regional), buffer);
        message.parts.append(
            {QStringLiteral("custos-setor-%1.pdf").arg(monthFile), "application/pdf", pdf, false});
        // This stores the finished message; sending waits until the whole loop and the set below
        // are queued.
        queue.add(message.to, message.subject, message.compose(settings.mail.from, now));
        said << QStringLiteral("Relatório do setor %1 na fila para %2.")
                    .arg(department.setor, department.emailGestor);
    }
    if (!settings.reportsMailTo.isEmpty()) {
        // No department and no scope are set, so these recipients get the figures of every
        // department.
        CallFilter filter;
        filter.inicio = inicio;
        filter.fim = fim;
        MailMessage message;
        message.to = settings.reportsMailTo;
        message.subject = QStringLiteral("[Bilhetador] Relatórios de %1").arg(month);
        setText(message,
                QStringLiteral("Relatórios de %1: %2\nOs relatórios de custo por setor e por "
                               "usuário vão anexos; a planilha das chamadas fica na pasta dos "
                               "relatórios.\n\n%3")
                    .arg(month, totalsText(store, filter), missedCallsText(store, filter, true)));
        addCharts(
            message, store, filter,
            {CallChart::CallsPerDay, CallChart::CostPerDepartment, CallChart::TopUsersByCost});
        // The set holds the PDFs the caller read back; the spreadsheet is not among them, as the
        // text above tells the reader.
        for (const MonthlyFile &file : wholeSet)
            message.parts.append({file.fileName, file.contentType, file.bytes, false});
        queue.add(message.to, message.subject, message.compose(settings.mail.from, now));
        said << QStringLiteral("Relatórios do mês na fila para %1.")
                    .arg(settings.reportsMailTo.join(QStringLiteral(", ")));
    }
    // Called once, after everything is queued. A problem reported through the callback becomes a
    // line for the caller, and the messages queued above do not depend on it.
    MailCourier::sendDue(settings, [&](const QString &problem) { said << problem; });
    return said;
}
