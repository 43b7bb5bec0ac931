/*
 * Prepares libcurl transfers: makes the handle, builds string lists such as headers, and sets time
 * limits with an optional check that abandons the transfer.
 */
#include "common/curltransfer.h"

namespace {

int askAbandon(void *abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return (*static_cast<const std::function<bool()> *>(abandon))() ? 1 : 0;
}

} // namespace

CurlHandle newTransfer(QString &why)
{
    // Static, so the global setup runs once and its result answers later calls too.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK) {
        why = QString::fromUtf8(curl_easy_strerror(initialised));
        return {};
    }
    CurlHandle handle(curl_easy_init());
    if (!handle)
        why = QStringLiteral("libcurl não iniciou");
    return handle;
}

std::optional<CurlList> curlList(const QList<QByteArray> &lines)
{
    CurlList list;
    for (const QByteArray &line : lines) {
        curl_slist *longer = curl_slist_append(list.get(), line.constData());
        if (!longer)
            return std::nullopt;
        (void)list.release();
        // Appending returns the head of the same list, so the old pointer is released first;
        // reset() would otherwise free the list just extended.
        list.reset(longer);
    }
    return list;
}

void limitTransfer(CURL *curl, int connectSeconds, int wholeSeconds,
                   const std::function<bool()> &abandon)
{
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(connectSeconds));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(wholeSeconds));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (abandon) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, askAbandon);
        // curl keeps this pointer, so `abandon` must outlive the transfer. A 1 from askAbandon
        // aborts it, and the callback runs only with CURLOPT_NOPROGRESS at 0.
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abandon);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
}
