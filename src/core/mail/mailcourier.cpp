#include "mail/mailcourier.h"

#include "common/countedtext.h"
#include "common/failure.h"
#include "mail/smtpsender.h"
#include "store/callstore.h"
#include "store/mailqueue.h"

#include <atomic>

namespace {

QString uniqueConnectionName()
{
    static std::atomic<int> next = 0;
    return QStringLiteral("Correio%1").arg(++next);
}

// What becomes of the tries the store could not take, after the store's own failure.
QString withUnrecorded(const QString &failure, qsizetype unrecorded, bool keptForLater)
{
    if (unrecorded == 0)
        return failure;
    if (keptForLater) {
        return QStringLiteral("%1. O resultado de %2 será registrado quando o banco "
                              "voltar, sem enviar de novo.")
            .arg(failure, countedText(unrecorded, u"envio", u"envios"));
    }
    return QStringLiteral("%1. O resultado de %2 ficou sem registro na fila: a mensagem "
                          "pode ir de novo, com o mesmo Message-ID, depois de %3 minutos.")
        .arg(failure, countedText(unrecorded, u"envio", u"envios"),
             QString::number(std::chrono::minutes(MailQueue::kSendingLease).count()));
}

} // namespace

MailCourier::MailCourier(const AppSettings &settings, std::function<void(const QString &)> say)
    : m_settings(settings), m_say(std::move(say)),
      m_thread(kLookEvery, [this](CourierThread &thread) { run(thread); })
{
}

void MailCourier::wake()
{
    m_thread.wake();
}

void MailCourier::sendUnstored(const QStringList &to, const QByteArray &message)
{
    {
        const std::lock_guard lock(m_lock);
        m_unstored.append({to, message});
    }
    m_thread.wake();
}

void MailCourier::run(CourierThread &thread)
{
    CallStore store(m_settings.store, uniqueConnectionName());
    const auto stopping = [&thread] { return thread.stopping(); };
    while (thread.nextPass()) {
        QList<std::pair<QStringList, QByteArray>> unstored;
        {
            const std::lock_guard lock(m_lock);
            unstored.swap(m_unstored);
        }
        try {
            if (!unstored.isEmpty())
                sendFromMemory(unstored, stopping);
        } catch (const Failure &error) {
            m_say(error.message());
            continue;
        }
        // A failing store, or mail settings that cannot be used, close the connection.
        thread.runPass([&] { sendDue(store, m_settings.mail, m_say, stopping, m_unrecorded); },
                       [&](const Failure &error, bool first) {
                           store.close();
                           if (first)
                               m_say(withUnrecorded(error.message(), m_unrecorded.size(), true));
                       });
    }
    recordBeforeStopping(store);
}

void MailCourier::recordBeforeStopping(CallStore &store)
{
    if (m_unrecorded.isEmpty())
        return;
    try {
        MailQueue queue(store);
        while (!m_unrecorded.isEmpty()) {
            record(queue, m_unrecorded.constFirst(), m_say);
            m_unrecorded.removeFirst();
        }
    } catch (const Failure &error) {
        m_say(withUnrecorded(error.message(), m_unrecorded.size(), false));
    }
}

void MailCourier::sendFromMemory(const QList<std::pair<QStringList, QByteArray>> &messages,
                                 const std::function<bool()> &stopping) const
{
    const SmtpSender sender(m_settings.mail);
    for (const auto &[to, message] : messages) {
        const SmtpSender::Outcome outcome = sender.send(to, message, stopping);
        if (outcome.abandoned)
            return;
        if (!outcome.sent) {
            m_say(QStringLiteral("Não foi possível enviar o e-mail do alarme a %1: %2")
                      .arg(to.join(QStringLiteral(", ")), outcome.answer));
        }
    }
}

void MailCourier::sendDue(const AppSettings &settings,
                          const std::function<void(const QString &)> &say)
{
    QList<Tried> unrecorded;
    try {
        CallStore store(settings.store, uniqueConnectionName());
        sendDue(store, settings.mail, say, {}, unrecorded);
    } catch (const Failure &error) {
        say(withUnrecorded(error.message(), unrecorded.size(), false));
    }
}

void MailCourier::sendDue(CallStore &store, const MailSettings &mail,
                          const std::function<void(const QString &)> &say,
                          const std::function<bool()> &stopping, QList<Tried> &unrecorded)
{
    MailQueue queue(store);
    while (!unrecorded.isEmpty()) {
        record(queue, unrecorded.constFirst(), say);
        unrecorded.removeFirst();
    }
    const SmtpSender sender(mail);
    for (;;) {
        if (stopping && stopping())
            return;
        const std::optional<MailQueue::Letter> letter = queue.takeDue(QDateTime::currentDateTime());
        if (!letter)
            return;
        const Tried tried{*letter, sender.send(letter->to, letter->message, stopping),
                          QDateTime::currentDateTime()};
        if (tried.outcome.abandoned) {
            // Cut short by the stop, not refused: the next start tries it at once.
            queue.giveBack(letter->cod, QDateTime::currentDateTime());
            return;
        }
        try {
            record(queue, tried, say);
        } catch (const Failure &) {
            unrecorded << tried;
            throw;
        }
    }
}

void MailCourier::record(MailQueue &queue, const Tried &tried,
                         const std::function<void(const QString &)> &say)
{
    const MailQueue::Letter &letter = tried.letter;
    const SmtpSender::Outcome &outcome = tried.outcome;
    if (outcome.sent) {
        queue.markSent(letter.cod, outcome.answer, tried.at);
        return;
    }
    if (queue.markFailed(letter.cod, outcome.answer, outcome.forGood, tried.at) ==
        MailQueue::State::Failed) {
        say(QStringLiteral("O e-mail \"%1\" a %2 não foi enviado e não será tentado de "
                           "novo: %3")
                .arg(letter.subject, letter.to.join(QStringLiteral(", ")), outcome.answer));
    } else if (letter.tries == 0) {
        say(QStringLiteral("O e-mail \"%1\" a %2 não foi enviado agora (%3); ele fica na "
                           "fila e será tentado de novo.")
                .arg(letter.subject, letter.to.join(QStringLiteral(", ")), outcome.answer));
    }
}
