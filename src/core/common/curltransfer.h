#pragma once

#include <curl/curl.h>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>

// What the program's own transfers with libcurl (mail, webhooks) hold, and how long they may take.
struct CurlEasyCleanup
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct CurlListFree
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// A new transfer's handle, libcurl set up first once for the process; none when either cannot
// be had, and then `why` says why.
CurlHandle newTransfer(QString &why);

// The lines as a libcurl list; none when memory runs out.
std::optional<CurlList> curlList(const QList<QByteArray> &lines);

// Connects within `connectSeconds` and ends within `wholeSeconds`, never by a signal, and stops
// as soon as `abandon`, when set, says so. `abandon` must live until the transfer ends.
void limitTransfer(CURL *curl, int connectSeconds, int wholeSeconds,
                   const std::function<bool()> &abandon);
