/*
 * Sends one test message to the address on the command line and reports the server's answer. The
 * message is composed once, stored in the mail queue and sent directly through SmtpSender; its
 * queue entry is then marked sent or failed with that answer. Status is 2 when the settings are
 * unreadable or mail is not configured, 1 when sending or the store fails, and 0 when the message
 * went out.
 */
#include "commands.h"

#include "common/failure.h"
#include "mail/mailmessage.h"
#include "mail/smtpsender.h"
#include "store/callstore.h"
#include "store/mailqueue.h"

#include <QHostInfo>

int runSendTestMail(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    if (!settings->mail.configured()) {
        return complain(QStringLiteral("Para enviar e-mails, preencha [Mail] host e from nas "
                                       "configurações (%1).")
                            .arg(settings->filePath),
                        2);
    }
    try {
        MailMessage letter;
        letter.to = {commandLine.mailAddress};
        letter.subject = QStringLiteral("[Bilhetador] E-mail de teste");
        letter.text = QStringLiteral("Este é um e-mail de teste do Bilhetador em %1. Se ele "
                                     "chegou, os alarmes, os avisos e os relatórios do mês também "
                                     "chegarão.")
                          .arg(QHostInfo::localHostName());
        const QDateTime now = QDateTime::currentDateTime();
        // The same composed bytes go to the queue and to the sender, so what is on record is what
        // was sent.
        const QByteArray message = letter.compose(settings->mail.from, now);
        const SmtpSender sender(settings->mail);
        CallStore store(settings->store);
        MailQueue queue(store);
        // Kept in the queue like any other, so that its answer is on record.
        const qint64 cod = queue.add(letter.to, letter.subject, message);
        const SmtpSender::Outcome outcome = sender.send(letter.to, message);
        if (outcome.sent) {
            // The time is taken again, since the exchange with the server may end well after
            // `now`.
            queue.markSent(cod, outcome.answer, QDateTime::currentDateTime());
            // Serves only to write to stderr: the status it returns is dropped, and success is
            // returned below.
            complain(QStringLiteral("E-mail de teste enviado a %1. O servidor respondeu: %2")
                         .arg(commandLine.mailAddress, outcome.answer),
                     0);
            return 0;
        }
        // Not left for the capture to try again: a test is for now.
        queue.markFailed(cod, outcome.answer, true, QDateTime::currentDateTime());
        return complain(QStringLiteral("O e-mail de teste a %1 não foi enviado: %2")
                            .arg(commandLine.mailAddress, outcome.answer),
                        1);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
}
