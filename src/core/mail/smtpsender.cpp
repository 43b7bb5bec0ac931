#include "mail/smtpsender.h"

#include "common/curltransfer.h"

#include "common/failure.h"
#include "common/privatefiles.h"

#include <curl/curl.h>
#include <memory>

namespace {

struct Upload
{
    const QByteArray &message;
    qsizetype sent = 0;
};

size_t readMessage(char *buffer, size_t size, size_t count, void *data)
{
    auto *upload = static_cast<Upload *>(data);
    const size_t amount =
        std::min<size_t>(size * count, size_t(upload->message.size() - upload->sent));
    std::memcpy(buffer, upload->message.constData() + upload->sent, amount);
    upload->sent += qsizetype(amount);
    return amount;
}

// The server's replies, as curl passes them on; the last one is what it said in the end.
int keepReplies(CURL *, curl_infotype type, char *data, size_t size, void *replies)
{
    if (type == CURLINFO_HEADER_IN) {
        const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
        if (!line.isEmpty())
            *static_cast<QString *>(replies) = line;
    }
    return 0;
}

} // namespace

SmtpSender::SmtpSender(const MailSettings &settings) : m_settings(settings)
{
    if (!m_settings.passwordFile.isEmpty())
        m_password = readPasswordFile(m_settings.passwordFile);
}

SmtpSender::Outcome SmtpSender::send(const QStringList &to, const QByteArray &message,
                                     const std::function<bool()> &abandon) const
{
    QString noTransfer;
    const CurlHandle handle = newTransfer(noTransfer);
    if (!handle)
        return {false, false, noTransfer};
    CURL *curl = handle.get();
    const bool implicitTls = m_settings.security == MailSettings::Security::Tls;
    const QByteArray url =
        QStringLiteral("%1://%2:%3")
            .arg(implicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"), m_settings.host)
            .arg(m_settings.port)
            .toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (m_settings.security == MailSettings::Security::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    const QByteArray user = m_settings.user.toUtf8();
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.constData());
    }
    const QByteArray from = '<' + m_settings.from.toUtf8() + '>';
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    QList<QByteArray> addresses;
    for (const QString &address : to)
        addresses << '<' + address.toUtf8() + '>';
    const std::optional<CurlList> recipients = curlList(addresses);
    if (!recipients)
        return {false, false, QStringLiteral("sem memória")};
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients->get());
    Upload upload{message};
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    limitTransfer(curl, kConnectSeconds, kWholeSeconds, abandon);
    QString reply;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, keepReplies);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

    const CURLcode result = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (result == CURLE_OK)
        return {true, false, reply};
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return {false, false, QStringLiteral("envio interrompido"), true};
    const QString why = QString::fromUtf8(error[0] ? error : curl_easy_strerror(result));
    // 5xx: the server will not take it however often it is asked; 4xx and no answer: later.
    const bool forGood = code >= 500 && code < 600;
    return {false, forGood, reply.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(reply, why)};
}
