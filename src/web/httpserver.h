#pragma once

#include <functional>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>

// A request as the portal reads it: the body already whole, within the server's limits.
struct HttpRequest
{
    QString method;
    QString path;
    QMap<QString, QString> query;   // the URL's parameters, decoded
    QMap<QString, QString> form;    // a POST's url-encoded fields, decoded
    QMap<QString, QString> cookies; // by name
    QString origin;                 // the Origin header, empty when absent
    QString host;                   // the Host header
    QString peer;                   // the client's address, as a trusted proxy says it
    QString proxy;                  // the trusted reverse proxy it came through; empty: none
    bool fromLoopback = false;      // the direct peer is on this machine (a reverse proxy, say)
    QString forwardedProto;         // X-Forwarded-Proto, as a proxy in front says it
    QString authorization;          // the Authorization header, empty when absent
    QString accept;                 // the Accept header, empty when absent
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// The limits the server holds every connection to. Idle and slow clients are dropped within
// seconds, and no few addresses can take every connection: a login always finds room.
struct HttpLimits
{
    unsigned workers = 4;         // threads answering requests, each with its store connection
    unsigned connections = 1000;  // open at once
    unsigned perAddress = 20;     // open at once from one address: 40 addresses leave room
    unsigned timeoutSeconds = 10; // a connection silent this long is closed
    // A request must arrive whole, headers and body, within this of its connection opening or of
    // the previous answer; a client that trickles bytes is closed all the same.
    unsigned requestSeconds = 10;
    std::size_t memoryPerConnection = 64 * 1024;
    qint64 largestBody = 16 * 1024; // a login or a form; nothing larger is taken
    // Reverse proxies, as addresses with a prefix length: every user comes through them, so
    // they are held to `connections` only, and their X-Forwarded-For names the client. From
    // any other peer that header is ignored: anyone can write it.
    QList<QPair<QHostAddress, int>> trustedProxies;
};

// An HTTP server on libmicrohttpd: its own threads read requests within the limits and call the
// handler, which may run from any of them at once.
class HttpServer
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    HttpServer(Handler handler, const HttpLimits &limits);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Listens on the address and port; with a certificate and its key (PEM), HTTPS only.
    // Throws Failure.
    void start(const QHostAddress &address, quint16 port, const QByteArray &certificate = {},
               const QByteArray &key = {});
    void stop();
    quint16 port() const { return m_port; }

    struct Connection; // what a request gathers while its body arrives

private:
    Handler m_handler;
    HttpLimits m_limits;
    void *m_daemon = nullptr;
    void *m_context = nullptr; // what the daemon's threads and the watchdog share
    quint16 m_port = 0;
    QByteArray m_certificate;
    QByteArray m_key;
};
