/*
 * Sends one test message to the address on the command line and gives the outcome as the exit
 * status: 0 sent, 1 not sent, 2 for settings that cannot serve.
 */
#include "commands.h"

#include "common/failure.h"
#include "mail/testmail.h"

int runSendTestMail(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    // Checked before sending, so incomplete settings are told apart from a failed delivery.
    if (!settings->mail.configured()) {
        return complain(QStringLiteral("Para enviar e-mails, preencha [Mail] host e from nas "
                                       "configurações (%1).")
                            .arg(settings->filePath),
                        2);
    }
    try {
        const TestMailOutcome outcome = sendTestMail(*settings, commandLine.mailAddress);
        return complain(outcome.said, outcome.sent ? 0 : 1);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
}
