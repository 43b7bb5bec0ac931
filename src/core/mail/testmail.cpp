#include "mail/testmail.h"

#include "mail/mailmessage.h"
#include "mail/smtpsender.h"
#include "store/callstore.h"
#include "store/mailqueue.h"

#include <QDateTime>
#include <QHostInfo>

TestMailOutcome sendTestMail(const AppSettings &settings, const QString &address,
                             const QString &connectionName, const std::function<bool()> &abandon)
{
    MailMessage letter;
    letter.to = {address};
    letter.subject = QStringLiteral("[Bilhetador] E-mail de teste");
    letter.text = QStringLiteral("Este é um e-mail de teste do Bilhetador em %1. Se ele "
                                 "chegou, os alarmes, os avisos e os relatórios do mês também "
                                 "chegarão.")
                      .arg(QHostInfo::localHostName());
    const QByteArray message = letter.compose(settings.mail.from, QDateTime::currentDateTime());
    const SmtpSender sender(settings.mail);
    CallStore store(settings.store, connectionName);
    MailQueue queue(store);
    const qint64 cod = queue.add(letter.to, letter.subject, message);
    const SmtpSender::Outcome outcome = sender.send(letter.to, message, abandon);
    if (outcome.sent) {
        queue.markSent(cod, outcome.answer, QDateTime::currentDateTime());
        return {true, QStringLiteral("E-mail de teste enviado a %1. O servidor respondeu: %2")
                          .arg(address, outcome.answer)};
    }
    // Not left for the capture to try again: a test is for now.
    queue.markFailed(cod, outcome.answer, true, QDateTime::currentDateTime());
    return {
        false,
        QStringLiteral("O e-mail de teste a %1 não foi enviado: %2").arg(address, outcome.answer)};
}
