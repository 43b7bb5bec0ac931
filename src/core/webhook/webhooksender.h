#pragma once

#include <functional>
#include <QByteArray>
#include <QString>

// Posts one JSON body to the receiver over libcurl, signed with HMAC-SHA256 of the body under
// the shared secret: "X-Bilhetador-Assinatura: sha256=HEX", with the delivery's id and moment
// beside it (they are in the body as well, so the signature covers them). Bounded in time, so a
// receiver that hangs holds up only the courier's thread.
class WebhookSender
{
public:
    static constexpr int kConnectSeconds = 10;
    static constexpr int kWholeSeconds = 30;

    struct Outcome
    {
        bool sent = false;
        bool forGood = false;   // the receiver will never take this body
        QString answer;         // "HTTP 200", or why it failed
        bool abandoned = false; // cut short by `abandon`
    };

    WebhookSender(QString url, QByteArray secret);

    Outcome post(qint64 id, qint64 moment, const QByteArray &body,
                 const std::function<bool()> &abandon = {}) const;

    static QByteArray signature(const QByteArray &body, const QByteArray &secret);
    // The receiver's address as it may be shown: a login or a token in it stays out.
    static QString shownUrl(const QString &url);

private:
    QString m_url;
    QByteArray m_secret;
};
