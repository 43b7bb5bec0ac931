/*
 * Makes one signed HTTP POST with libcurl and turns whatever happens into an Outcome, without
 * retrying. The caller reads from it whether the body was taken, refused for good, cut short, or
 * worth sending again later.
 */
#include "webhook/webhooksender.h"

#include "common/curltransfer.h"

#include <curl/curl.h>
#include <memory>
#include <QMessageAuthenticationCode>
#include <QUrl>

namespace {

// What the receiver answers is kept short: it goes to the queue and the portal.
size_t keepAnswer(char *data, size_t size, size_t count, void *answer)
{
    auto *kept = static_cast<QByteArray *>(answer);
    const size_t amount = size * count;
    // With 150 bytes kept and 100 arriving, only 50 more are added.
    if (kept->size() < 200)
        kept->append(data, qsizetype(std::min<size_t>(amount, size_t(200 - kept->size()))));
    // The full amount is reported even when part is dropped: libcurl takes a smaller count as a
    // write error and would fail the transfer.
    return amount;
}

// Bodies the receiver refuses as such: sending them again cannot help.
bool refusedForGood(long code)
{
    // Other codes, such as 401, 404 or 500, may change once the receiver is put right, so they
    // leave room for another try.
    return code == 400 || code == 413 || code == 415 || code == 422;
}

} // namespace

WebhookSender::WebhookSender(QString url, QByteArray secret)
    : m_url(std::move(url)), m_secret(std::move(secret))
{
}

QString WebhookSender::shownUrl(const QString &url)
{
    return QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QByteArray WebhookSender::signature(const QByteArray &body, const QByteArray &secret)
{
    return "sha256=" +
           QMessageAuthenticationCode::hash(body, secret, QCryptographicHash::Sha256).toHex();
}

WebhookSender::Outcome WebhookSender::post(qint64 id, qint64 moment, const QByteArray &body,
                                           const std::function<bool()> &abandon) const
{
    QString why;
    const CurlHandle handle = newTransfer(why);
    // Nothing has reached the receiver yet, so this is not a refusal for good.
    if (!handle)
        return {false, false, why};
    CURL *curl = handle.get();
    const QByteArray url = m_url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Keeps a URL in the settings from making libcurl use another of its protocols, such as file.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect would take the calls somewhere the settings do not name.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // "Expect:" without a value removes the header libcurl may add to larger bodies, which would
    // make it wait for a 100 Continue. The list must live until the transfer ends, since libcurl
    // does not copy it.
    const std::optional<CurlList> headers =
        curlList({QByteArray("Content-Type: application/json; charset=utf-8"),
                  "X-Bilhetador-Id: " + QByteArray::number(id),
                  "X-Bilhetador-Momento: " + QByteArray::number(moment),
                  "X-Bilhetador-Assinatura: " + signature(body, m_secret), QByteArray("Expect:")});
    if (!headers)
        return {false, false, QStringLiteral("sem memória")};
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
    // libcurl keeps only the pointer, so the body must stay unchanged until the transfer returns.
    // The size is given apart so that it is not measured up to a zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    limitTransfer(curl, kConnectSeconds, kWholeSeconds, abandon);
    QByteArray answer;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

    const CURLcode result = curl_easy_perform(curl);
    // The abort comes from the `abandon` check, not from the receiver, so it is marked apart and
    // does not count as a failed try.
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return {false, false, QStringLiteral("envio interrompido"), true};
    // The buffer holds the more precise message, but libcurl may leave it empty; the general text
    // for the code then stands in.
    if (result != CURLE_OK)
        return {false, false, QString::fromUtf8(error[0] ? error : curl_easy_strerror(result))};
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    const QString said =
        QStringLiteral("HTTP %1").arg(code) +
        (answer.trimmed().isEmpty() ? QString()
                                    : QStringLiteral(": ") + QString::fromUtf8(answer.trimmed()));
    // With redirects not followed, a 3xx answer ends up below as a failure that may be tried
    // again.
    if (code >= 200 && code < 300)
        return {true, false, said};
    return {false, refusedForGood(code), said};
}
