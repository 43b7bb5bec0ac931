#include "capture/callwarnings.h"

#include "capture/alarmcommand.h"
#include "capture/capturenotifier.h"
#include "common/failure.h"
#include "mail/mailcourier.h"
#include "mail/mailmessage.h"
#include "regional/datetimetext.h"
#include "store/callquery.h"
#include "store/departments.h"
#include "store/mailqueue.h"
#include "store/webhookqueue.h"
#include "webhook/webhookcourier.h"

#include <algorithm>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace {

const QString kSubjectStart = QStringLiteral("[Bilhetador] ");

QString rankedText(const QList<CallQuery::Ranked> &ranked)
{
    QStringList lines;
    for (const CallQuery::Ranked &each : ranked) {
        lines << QStringLiteral("  %1%2: %3 em %4 chamadas")
                     .arg(each.code, each.nome.isEmpty() ? QString() : u' ' + each.nome,
                          Money::fromUnits(each.costUnits).toMoneyText())
                     .arg(each.calls);
    }
    return lines.isEmpty() ? QStringLiteral("  nenhum") : lines.join(u'\n');
}

QString callLine(const WatchedCall &call)
{
    return QStringLiteral("  %1 às %2 para %3 (%4)%5")
        .arg(call.moment.date().toString(QStringLiteral("dd/MM/yyyy")),
             call.moment.time().toString(QStringLiteral("HH:mm:ss")), call.numeroDisc,
             call.classe.isEmpty() ? QStringLiteral("sem classe") : call.classe,
             call.custo ? QStringLiteral(", ") + Money::fromUnits(*call.custo).toMoneyText()
                        : QString());
}

// Whether the dialled number begins with the prefix as people write numbers: after the exit digits
// the exchange prints before it. A prefix written with those digits matches as well.
bool beginsWith(const QString &printed, const QString &prefix, const QString &exitPrefix)
{
    QString digits = printed;
    digits.remove(u' ').remove(u'-');
    if (digits.startsWith(prefix))
        return true;
    return !exitPrefix.isEmpty() && digits.startsWith(exitPrefix) &&
           QStringView(digits).sliced(exitPrefix.size()).startsWith(prefix);
}

} // namespace

CallWarnings::CallWarnings(const AppSettings &settings, CallStore &store, CaptureNotifier &notifier,
                           QObject *parent)
    : QObject(parent), m_settings(settings), m_store(store), m_notifier(notifier)
{
    if (m_settings.mail.configured()) {
        // The courier speaks from its own thread; the notifier is this thread's.
        m_courier = std::make_unique<MailCourier>(m_settings, [this](const QString &said) {
            QMetaObject::invokeMethod(
                this, [this, said] { m_notifier.notify(said); }, Qt::QueuedConnection);
        });
    }
    if (m_settings.webhook.configured()) {
        m_webhooks = std::make_unique<WebhookCourier>(m_settings, [this](const QString &said) {
            QMetaObject::invokeMethod(
                this, [this, said] { m_notifier.notify(said); }, Qt::QueuedConnection);
        });
    }
    m_budgetCheck.setSingleShot(true);
    m_budgetCheck.setInterval(kBudgetCheckDelayMs);
    connect(&m_budgetCheck, &QTimer::timeout, this, &CallWarnings::checkBudgets);
}

CallWarnings::~CallWarnings() = default;

void CallWarnings::callsStored(const QList<qint64> &cods)
{
    // The batch's delivery was queued with the calls.
    if (m_webhooks && m_settings.webhook.sendsCalls())
        m_webhooks->wake();
    if (!m_budgetCheck.isActive())
        m_budgetCheck.start();
    try {
        checkFraud(WarningRecords(m_store).calls(cods));
    } catch (const Failure &error) {
        m_notifier.notify(error.message());
    }
}

void CallWarnings::checkFraud(const QList<WatchedCall> &calls)
{
    const FraudSettings &rules = m_settings.fraud;
    WarningRecords records(m_store);
    const auto watched = [&](const WatchedCall &call) {
        return call.outgoing && rules.nightClasses.contains(call.classe, Qt::CaseInsensitive);
    };
    const qint64 burstSeconds = qint64(rules.burstMinutes) * 60;
    // The burst rule reads each extension's calls once for the whole batch, from the earliest
    // window's start to the latest call, instead of once for each call.
    QHash<QString, QList<QDateTime>> burstMoments;
    if (rules.burstCalls > 0) {
        QHash<QString, std::pair<QDateTime, QDateTime>> spans;
        for (const WatchedCall &call : calls) {
            if (!watched(call))
                continue;
            const QDateTime from = call.moment.addSecs(-burstSeconds);
            const auto span = spans.find(call.ramal);
            if (span == spans.end()) {
                spans.insert(call.ramal, {from, call.moment});
                continue;
            }
            span->first = std::min(span->first, from);
            span->second = std::max(span->second, call.moment);
        }
        for (auto span = spans.cbegin(); span != spans.cend(); ++span) {
            burstMoments.insert(span.key(), records.callsToClasses(span.key(), rules.nightClasses,
                                                                   span->first, span->second));
        }
    }
    // The calls of each extension and rule, so that a burst of them makes one alert.
    QMap<std::pair<QString, QString>, QList<WatchedCall>> matches;
    for (const WatchedCall &call : calls) {
        if (!call.outgoing)
            continue;
        const bool watchedClass = watched(call);
        if (watchedClass &&
            (rules.nightDays.contains(call.moment.date().dayOfWeek()) ||
             withinHours(call.moment.time(), rules.nightFromMinute, rules.nightToMinute)))
            matches[{QStringLiteral("fora de hora"), call.ramal}] << call;
        for (const QString &prefix : rules.prefixes) {
            if (beginsWith(call.numeroDisc, prefix, m_settings.store.pricing.plan.exitPrefix)) {
                matches[{QStringLiteral("número suspeito"), call.ramal}] << call;
                break;
            }
        }
        if (watchedClass && rules.burstCalls > 0) {
            const QList<QDateTime> &moments = burstMoments[call.ramal];
            const auto first = std::lower_bound(moments.cbegin(), moments.cend(),
                                                call.moment.addSecs(-burstSeconds));
            const auto last = std::upper_bound(first, moments.cend(), call.moment);
            if (last - first >= rules.burstCalls)
                matches[{QStringLiteral("rajada de chamadas"), call.ramal}] << call;
        }
    }
    for (auto each = matches.cbegin(); each != matches.cend(); ++each) {
        const auto &[rule, ramal] = each.key();
        const QList<WatchedCall> &found = each.value();
        if (!records.giveUnlessWithin(QStringLiteral("fraude/%1/%2").arg(rule, ramal),
                                      found.constLast().moment, kFraudWindow))
            continue;
        QStringList lines;
        for (const WatchedCall &call : found)
            lines << callLine(call);
        raise(QStringLiteral("Possível fraude no ramal %1: %2").arg(ramal, rule),
              QStringLiteral("Possível fraude no ramal %1 (%2). Chamadas:\n%3\nNovas chamadas do "
                             "ramal pela mesma regra na próxima hora não dão outro alerta.")
                  .arg(ramal, rule, lines.join(u'\n')));
    }
}

void CallWarnings::checkBudgets()
{
    try {
        QList<Department> budgeted;
        for (const Department &department : Departments(m_store).list()) {
            if (department.orcamentoMensal && department.orcamentoMensal->units() > 0)
                budgeted << department;
        }
        if (budgeted.isEmpty())
            return;
        const QDate today = QDate::currentDate();
        CallFilter month;
        month.inicio = QDate(today.year(), today.month(), 1);
        month.fim = month.inicio.addMonths(1).addDays(-1);
        // Every leg's cost was spent this month, its call's first leg in it or not.
        month.view = CallView::Legs;
        QHash<QString, qint64> costOf;
        for (const auto &[setor, units] : CallQuery(m_store, month).costPerDepartment())
            costOf.insert(setor, units);
        const QString monthName = monthAndYearText(month.inicio);
        WarningRecords records(m_store);
        for (const Department &department : budgeted) {
            const qint64 cost = costOf.value(department.setor);
            const qint64 budget = department.orcamentoMensal->units();
            bool warned = false;
            for (const int percent : kThresholds) {
                if (cost * 100 < budget * percent)
                    continue;
                // A lower threshold passed with a higher one is not told apart.
                const bool given = records.giveOnce(
                    QStringLiteral("orcamento/%1/%2/%3")
                        .arg(department.setor, month.inicio.toString(QStringLiteral("yyyy-MM")))
                        .arg(percent),
                    QDateTime::currentDateTime());
                if (!given || warned)
                    continue;
                warned = true;
                CallFilter ofDepartment = month;
                ofDepartment.setor = department.setor;
                CallQuery query(m_store, ofDepartment);
                raise(
                    QStringLiteral("Setor %1 passou de %2% do orçamento de %3")
                        .arg(department.setor)
                        .arg(percent)
                        .arg(monthName),
                    QStringLiteral("O setor %1 já custou %2 em %3, %4% do seu orçamento de %5.\n\n"
                                   "Ramais que mais custaram:\n%6\n\nCódigos que mais "
                                   "custaram:\n%7")
                        .arg(department.setor, Money::fromUnits(cost).toMoneyText(), monthName)
                        .arg(cost * 100 / budget)
                        .arg(department.orcamentoMensal->toMoneyText(),
                             rankedText(query.topExtensions(CallQuery::Measure::Cost, kRanked)),
                             rankedText(query.topUsers(CallQuery::Measure::Cost, kRanked))),
                    department.emailGestor.isEmpty() ? QStringList()
                                                     : QStringList{department.emailGestor});
            }
        }
    } catch (const Failure &error) {
        m_notifier.notify(error.message());
    }
}

void CallWarnings::raise(const QString &subject, const QString &message, const QStringList &alsoTo)
{
    m_notifier.notify(message);
    runAlarmCommand(m_settings.alarm.command, message, m_notifier);
    mail(subject, message, alsoTo);
}

void CallWarnings::mailAlarm(const QString &message)
{
    mail(QStringLiteral("Alarme"), message, {});
}

void CallWarnings::mail(const QString &subject, const QString &message, const QStringList &alsoTo,
                        bool storeFailing)
{
    // A failing store cannot queue it; the operator and the mail hear of that failure.
    if (!storeFailing)
        post(subject, message);
    QStringList to = m_settings.alarm.mailTo;
    for (const QString &address : alsoTo) {
        if (!to.contains(address, Qt::CaseInsensitive))
            to << address;
    }
    if (!m_courier || to.isEmpty())
        return;
    MailMessage letter;
    letter.to = to;
    letter.subject = kSubjectStart + subject;
    letter.text = message;
    try {
        const QByteArray composed =
            letter.compose(m_settings.mail.from, QDateTime::currentDateTime());
        if (storeFailing) {
            m_courier->sendUnstored(to, composed);
            return;
        }
        MailQueue(m_store).add(to, letter.subject, composed);
        m_courier->wake();
    } catch (const Failure &error) {
        m_notifier.notify(error.message());
    }
}

void CallWarnings::post(const QString &subject, const QString &message)
{
    if (!m_webhooks || !m_settings.webhook.sendsAlerts())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QJsonObject alert{{QStringLiteral("assunto"), subject},
                            {QStringLiteral("mensagem"), message},
                            {QStringLiteral("dado_em"), now.toString(Qt::ISODate)},
                            {QStringLiteral("estacao"), m_settings.station}};
    try {
        WebhookQueue(m_store).addAlert(QJsonDocument(alert).toJson(QJsonDocument::Compact), now);
        m_webhooks->wake();
    } catch (const Failure &error) {
        m_notifier.notify(error.message());
    }
}

void CallWarnings::queued()
{
    if (m_courier)
        m_courier->wake();
    if (m_webhooks)
        m_webhooks->wake();
}

void CallWarnings::storeFailing(const QString &message)
{
    mail(QStringLiteral("O banco de dados falhou"), message, {}, true);
}
