#pragma once

#include "settings/appsettings.h"

#include <functional>
#include <QByteArray>
#include <QString>
#include <QStringList>

// Hands one message to the SMTP server of the settings through libcurl, waiting for the answer
// (seconds at most): for a thread of its own, never for the one capture runs on.
class SmtpSender
{
public:
    static constexpr int kConnectSeconds = 15;
    static constexpr int kWholeSeconds = 120;

    struct Outcome
    {
        bool sent = false;
        bool forGood = false;   // the server refused the message itself: trying again is no use
        QString answer;         // the server's last words, or why it could not be reached
        bool abandoned = false; // given up halfway because `abandon` said so: not a try at all
    };

    // Reads the password file, when the settings name one. Throws Failure.
    explicit SmtpSender(const MailSettings &settings);

    // `abandon`, asked about once a second while the server is awaited, gives the send up: a
    // stop must not wait minutes for a server that never answers.
    Outcome send(const QStringList &to, const QByteArray &message,
                 const std::function<bool()> &abandon = {}) const;

private:
    MailSettings m_settings;
    QByteArray m_password;
};
