#include "mail/mailcourier.h"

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

} // namespace

MailCourier::MailCourier(const AppSettings &settings, std::function<void(const QString &)> say)
    : m_settings(settings), m_say(std::move(say)), m_thread([this] { run(); })
{
}

MailCourier::~MailCourier()
{
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_one();
    m_thread.join();
}

void MailCourier::wake()
{
    {
        const std::lock_guard lock(m_lock);
        m_woken = true;
    }
    m_changed.notify_one();
}

void MailCourier::sendUnstored(const QStringList &to, const QByteArray &message)
{
    {
        const std::lock_guard lock(m_lock);
        m_unstored.append({to, message});
    }
    m_changed.notify_one();
}

void MailCourier::run()
{
    CallStore store(m_settings.store, uniqueConnectionName());
    bool failing = false;
    for (;;) {
        QList<std::pair<QStringList, QByteArray>> unstored;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait_for(lock, kLookEvery,
                               [this] { return m_stopping || m_woken || !m_unstored.isEmpty(); });
            if (m_stopping)
                return;
            m_woken = false;
            unstored.swap(m_unstored);
        }
        const auto stopping = [this] {
            const std::lock_guard lock(m_lock);
            return m_stopping;
        };
        try {
            if (!unstored.isEmpty())
                sendFromMemory(unstored, stopping);
        } catch (const Failure &error) {
            m_say(error.message());
            continue;
        }
        try {
            sendDue(store, m_settings.mail, m_say, stopping);
            failing = false;
        } catch (const Failure &error) {
            // A failing store (or mail settings that cannot be used) is said once, not every
            // pass, until it works again.
            store.close();
            if (!failing)
                m_say(error.message());
            failing = true;
        }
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
    try {
        CallStore store(settings.store, uniqueConnectionName());
        sendDue(store, settings.mail, say, {});
    } catch (const Failure &error) {
        say(error.message());
    }
}

void MailCourier::sendDue(CallStore &store, const MailSettings &mail,
                          const std::function<void(const QString &)> &say,
                          const std::function<bool()> &stopping)
{
    MailQueue queue(store);
    const SmtpSender sender(mail);
    for (;;) {
        if (stopping && stopping())
            return;
        const std::optional<MailQueue::Letter> letter = queue.takeDue(QDateTime::currentDateTime());
        if (!letter)
            return;
        const SmtpSender::Outcome outcome = sender.send(letter->to, letter->message, stopping);
        if (outcome.abandoned) {
            // Cut short by the stop, not refused: the next start tries it at once.
            queue.giveBack(letter->cod, QDateTime::currentDateTime());
            return;
        }
        if (outcome.sent) {
            queue.markSent(letter->cod, outcome.answer, QDateTime::currentDateTime());
            continue;
        }
        if (queue.markFailed(letter->cod, outcome.answer, outcome.forGood,
                             QDateTime::currentDateTime()) == MailQueue::State::Failed) {
            say(QStringLiteral("O e-mail \"%1\" a %2 não foi enviado e não será tentado de "
                               "novo: %3")
                    .arg(letter->subject, letter->to.join(QStringLiteral(", ")), outcome.answer));
        } else if (letter->tries == 0) {
            say(QStringLiteral("O e-mail \"%1\" a %2 não foi enviado agora (%3); ele fica na "
                               "fila e será tentado de novo.")
                    .arg(letter->subject, letter->to.join(QStringLiteral(", ")), outcome.answer));
        }
    }
}
