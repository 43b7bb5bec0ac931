/*
 * Decides which stations have gone silent, words their state for display and tells of a silence.
 * watch() filters the rows it is given, then claims each silent one in the store; the claim's
 * callback words the message and queues it for webhook and mail. Callers pass `now`, so one list
 * is judged at one moment. The beat period and the configured silence derive from minute(), so a
 * test minute shrinks both.
 */
#include "capture/stationsilence.h"

#include "common/countedtext.h"
#include "mail/mailmessage.h"
#include "store/mailqueue.h"
#include "store/webhookqueue.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString momentText(const QDateTime &when)
{
    return when.isValid() ? when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                          : QStringLiteral("nenhum");
}

} // namespace

std::chrono::milliseconds StationSilence::minute()
{
    bool ok = false;
    // Unset, not a number, zero or negative gives 60000 ms. With 200, the beat period is 100 ms
    // and a silence of 5 minutes is 1000 ms.
    const int testMinute = qEnvironmentVariableIntValue("BILHETADOR_TEST_MINUTE_MS", &ok);
    return std::chrono::milliseconds(ok && testMinute > 0 ? testMinute : 60'000);
}

QString StationSilence::message(const StationState &station, const QDateTime &now)
{
    const qint64 minutes = station.beat.batida.msecsTo(now) / minute().count();
    return QStringLiteral("A estação %1 (%2) não dá sinal há %3: a última batida foi em "
                          "%4 e o último registro em %5. Verifique o computador e a captura "
                          "dessa estação.")
        .arg(station.beat.estacao, station.beat.host, countedText(minutes, u"minuto", u"minutos"))
        .arg(momentText(station.beat.batida), momentText(station.beat.ultimoRegistro));
}

bool StationSilence::looksSilent(const StationState &station, const QDateTime &now,
                                 std::chrono::milliseconds silence)
{
    // With no silence set and a normal minute, 4 * 30 s = 120 s: a beat 120000 ms old is still in
    // time, one of 120001 ms is not.
    const std::chrono::milliseconds limit = silence.count() > 0 ? silence : 4 * beatPeriod();
    return !station.beat.encerrada && station.beat.batida.msecsTo(now) > limit.count();
}

QString StationSilence::stateText(const StationState &station, const QDateTime &now,
                                  std::chrono::milliseconds silence)
{
    // Tested first because looksSilent() is false for a stop too, which would then read as "em
    // dia".
    if (station.beat.encerrada) {
        return QStringLiteral("encerrada em %1")
            .arg(station.beat.batida.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    }
    if (!looksSilent(station, now, silence))
        return QStringLiteral("em dia");
    return QStringLiteral("silenciosa há %1 min")
        .arg(station.beat.batida.msecsTo(now) / minute().count());
}

QString StationSilence::linkText(const StationBeat &beat)
{
    if (beat.ligado)
        return QStringLiteral("ligado");
    return QStringLiteral("sem ligação desde %1")
        .arg(beat.ligacaoDesde.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
}

QStringList StationSilence::watch(CallStore &store, const QList<StationState> &stations,
                                  const QDateTime &now)
{
    QStringList told;
    // No silence set turns the telling off, though looksSilent() still falls back on four beats
    // for display.
    if (m_silence.count() <= 0)
        return told;
    StationBeats beats(store);
    for (const StationState &station : stations) {
        if (station.beat.estacao == m_own || station.silencioAvisado.isValid() ||
            !station.silentAt(now, m_silence))
            continue;
        QString said;
        // The row may have changed since the list was read, so the claim decides, against `now`
        // less the silence: at 12:00 with 5 minutes, 11:55. The message is worded from the row the
        // claim hands over, and returned only if the claim succeeds.
        if (beats.claimSilence(station.beat.estacao, now.addMSecs(-m_silence.count()), now,
                               [&](const StationState &claimed) {
                                   said = message(claimed, now);
                                   queue(store, claimed, said, now);
                               }))
            told << said;
    }
    return told;
}

void StationSilence::queue(CallStore &store, const StationState &station, const QString &told,
                           const QDateTime &now)
{
    const QString subject = QStringLiteral("Estação %1 em silêncio").arg(station.beat.estacao);
    if (m_settings.webhook.sendsAlerts()) {
        // `estacao` is the station telling; the silent one is named in the subject and the
        // message.
        const QJsonObject alert{{QStringLiteral("assunto"), subject},
                                {QStringLiteral("mensagem"), told},
                                {QStringLiteral("dado_em"), now.toString(Qt::ISODate)},
                                {QStringLiteral("estacao"), m_settings.station}};
        WebhookQueue(store).addAlertWithin(QJsonDocument(alert).toJson(QJsonDocument::Compact),
                                           now);
    }
    // Mail stands apart from the webhook: where one is not set up, the other is still queued.
    if (!m_settings.mail.configured() || m_settings.alarm.mailTo.isEmpty())
        return;
    MailMessage letter;
    letter.to = m_settings.alarm.mailTo;
    letter.subject = QStringLiteral("[Bilhetador] ") + subject;
    letter.text = told;
    MailQueue(store).addWithin(letter.to, letter.subject,
                               letter.compose(m_settings.mail.from, now));
}
