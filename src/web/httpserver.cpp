/*
 * Serves HTTP or HTTPS through libmicrohttpd, turning each request into an HttpRequest for one
 * handler and sending back its HttpResponse. The daemon's worker threads call functions that share
 * one Context: admitted() decides on a new connection, connectionChanged() records its start and
 * end, answer() gathers the body over several calls and then runs the handler, and completed()
 * frees what was gathered. The handler may run on several workers at once, so it has to stand
 * parallel calls. start() builds the Context before the daemon, and stop() ends the daemon before
 * the Context goes.
 */
#include "httpserver.h"

#include "common/failure.h"
#include "connectionlimits.h"
#include "peeraddress.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>
#include <QHash>
#include <QUrlQuery>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>

struct HttpServer::Connection
{
    // Gathered for one request: answer() makes the object on its first call and completed()
    // deletes it.
    QByteArray body;
    bool tooLarge = false;
};

namespace {

struct Context
{
    // These two point into the HttpServer, which must outlive the Context; the two members after
    // them do their own locking.
    HttpServer::Handler *handler;
    const HttpLimits *limits;
    Deadlines deadlines;
    OpenPerAddress open;
};

void connectionChanged(void *cls, MHD_Connection *connection, void **,
                       MHD_ConnectionNotificationCode change)
{
    // Whatever is not a start counts as the end. Both records must then be dropped, or the address
    // would go on using up its places.
    auto *context = static_cast<Context *>(cls);
    if (change == MHD_CONNECTION_NOTIFY_STARTED) {
        context->deadlines.opened(connection);
        context->open.opened(connection);
    } else {
        context->deadlines.closed(connection);
        context->open.closed(connection);
    }
}

// Accepting runs on each worker thread: connections accepted at the same moment may pass the
// limit by a few, never by more than there are workers.
MHD_Result admitted(void *cls, const sockaddr *address, socklen_t)
{
    // The address's own limit is asked first, because making room may cut another connection,
    // which one about to be refused should not cause. Trusted proxies skip only that limit, not
    // the total.
    auto *context = static_cast<Context *>(cls);
    const QHostAddress peer = unmappedAddress(QHostAddress(address));
    if (!isTrusted(context->limits->trustedProxies, peer) &&
        !context->open.room(peer, context->limits->perAddress))
        return MHD_NO;
    return context->deadlines.makeRoom(context->limits->connections) ? MHD_YES : MHD_NO;
}

// TLS 1.2 and 1.3 only, with key exchanges that keep past sessions secret if the key leaks and
// ciphers that authenticate what they encrypt (GnuTLS's priority syntax).
const char *const kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:"
    "+CHACHA20-POLY1305:-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:+DHE-RSA:%SERVER_PRECEDENCE";

// Enough descriptors for every connection and the store's files; systemd starts services with
// 1024.
void allowDescriptors(rlim_t needed)
{
    rlimit files{};
    // Only the soft limit is raised, and no further than the hard one: 5000 needed under a hard
    // limit of 4096 gives 4096. If it cannot be raised, the server goes on with what it has.
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= needed)
        return;
    files.rlim_cur = std::min(needed, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
}

MHD_Result collect(void *target, MHD_ValueKind, const char *key, const char *value)
{
    auto *values = static_cast<QMap<QString, QString> *>(target);
    // A name sent twice keeps the value seen last; one without a value, as in "?a", is kept with a
    // null string.
    values->insert(QString::fromUtf8(key), value ? QString::fromUtf8(value) : QString());
    return MHD_YES;
}

QString header(MHD_Connection *connection, const char *name)
{
    const char *value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? QString::fromUtf8(value) : QString();
}

// Every X-Forwarded-For line, in order, as one list: a proxy may add a line of its own.
QString forwardedFor(MHD_Connection *connection)
{
    QStringList lines;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void *target, MHD_ValueKind, const char *key, const char *value) {
            if (value && qstricmp(key, "X-Forwarded-For") == 0)
                static_cast<QStringList *>(target)->append(QString::fromLatin1(value));
            return MHD_YES;
        },
        &lines);
    // Lines "a" and "b, c" become "a,b, c".
    return lines.join(u',');
}

// application/x-www-form-urlencoded: a '+' is a space.
QMap<QString, QString> formFields(QByteArray body)
{
    // Done before decoding, so an encoded plus survives: "a+b%2Bc" becomes "a b+c".
    body.replace('+', ' ');
    QMap<QString, QString> fields;
    const QUrlQuery query(QString::fromUtf8(body));
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        fields.insert(key, value);
    return fields;
}

MHD_Result reply(MHD_Connection *connection, const HttpResponse &response)
{
    // The body is copied because the caller's response may be gone before libmicrohttpd has sent
    // it.
    MHD_Response *answer = MHD_create_response_from_buffer(
        std::size_t(response.body.size()), const_cast<char *>(response.body.constData()),
        MHD_RESPMEM_MUST_COPY);
    if (!answer)
        return MHD_NO;
    MHD_add_response_header(answer, "Content-Type", response.contentType.constData());
    for (const auto &[name, value] : response.headers)
        MHD_add_response_header(answer, name.constData(), value.constData());
    const MHD_Result queued = MHD_queue_response(connection, unsigned(response.status), answer);
    // Gives up this function's own hold; a queued response lives on until it is sent.
    MHD_destroy_response(answer);
    return queued;
}

MHD_Result answer(void *cls, MHD_Connection *connection, const char *url, const char *method,
                  const char *, const char *upload, std::size_t *uploadSize, void **state)
{
    auto *context = static_cast<Context *>(cls);
    auto *gathered = static_cast<HttpServer::Connection *>(*state);
    // The first call brings the headers alone. Setting the state marks the request as begun, and
    // no answer is queued yet.
    if (!gathered) {
        *state = new HttpServer::Connection;
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // With a limit of 100 and 90 bytes held, a chunk of 20 is dropped and sets tooLarge.
        // Chunks are still marked as consumed, so the refusal goes out once the body has ended.
        if (gathered->body.size() + qint64(*uploadSize) > context->limits->largestBody)
            gathered->tooLarge = true;
        else
            gathered->body.append(upload, qsizetype(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    // The request is whole: its deadline is lifted until completed(), so a slow handler does not
    // get the connection cut.
    context->deadlines.answering(connection);
    if (gathered->tooLarge) {
        HttpResponse refused{413, "text/plain; charset=utf-8", "Pedido grande demais.\n", {}};
        return reply(connection, refused);
    }
    HttpRequest request;
    request.method = QString::fromLatin1(method);
    request.path = QString::fromUtf8(url);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect, &request.query);
    MHD_get_connection_values(connection, MHD_COOKIE_KIND, collect, &request.cookies);
    request.origin = header(connection, "Origin");
    request.host = header(connection, "Host");
    request.forwardedProto = header(connection, "X-Forwarded-Proto");
    request.authorization = header(connection, "Authorization");
    request.accept = header(connection, "Accept");
    if (request.method == u"POST")
        request.form = formFields(gathered->body);
    if (const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
        const QHostAddress peer = unmappedAddress(QHostAddress(info->client_addr));
        request.peer = peer.toString();
        request.fromLoopback = peer.isLoopback();
        const QList<QPair<QHostAddress, int>> &proxies = context->limits->trustedProxies;
        // X-Forwarded-For counts only when a trusted proxy sent it; from other peers it is
        // ignored.
        if (isTrusted(proxies, peer)) {
            request.proxy = request.peer;
            request.peer = clientBehind(forwardedFor(connection), proxies, peer).toString();
        }
    }
    HttpResponse response;
    try {
        // A Failure ends here as a 500, so that it does not unwind through libmicrohttpd's C code.
        response = (*context->handler)(request);
    } catch (const Failure &error) {
        response = {500,
                    "text/plain; charset=utf-8",
                    QStringLiteral("Erro: %1\n").arg(error.message()).toUtf8(),
                    {}};
    }
    return reply(connection, response);
}

void completed(void *cls, MHD_Connection *connection, void **state, MHD_RequestTerminationCode)
{
    // Also runs for a request broken off midway, so its body is freed too. A kept connection then
    // gets a fresh deadline for its next request.
    delete static_cast<HttpServer::Connection *>(*state);
    *state = nullptr;
    static_cast<Context *>(cls)->deadlines.answered(connection);
}

} // namespace

HttpServer::HttpServer(Handler handler, const HttpLimits &limits)
    : m_handler(std::move(handler)), m_limits(limits)
{
}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::start(const QHostAddress &address, quint16 port, const QByteArray &certificate,
                       const QByteArray &key)
{
    // A daemon already running uses the present certificate and key, so it ends before they are
    // replaced.
    stop();
    m_certificate = certificate;
    m_key = key;
    sockaddr_storage socket{};
    bool ipv6 = false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&socket);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        ipv6 = true;
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&socket);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        // toIPv4Address() gives host order and needs turning; the IPv6 bytes above are already in
        // network order.
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
    }
    // The daemon's own limit leaves room for connections shut down to make room and not yet
    // closed; HttpLimits::connections is held by making room.
    const unsigned daemonLimit = m_limits.connections + m_limits.connections / 2 + m_limits.workers;
    // With 200 connections and 4 workers the daemon's limit is 200 + 100 + 4 = 304, and 560
    // descriptors are asked for.
    allowDescriptors(daemonLimit + 256);
    auto *context = new Context{
        &m_handler, &m_limits, Deadlines(std::chrono::seconds(m_limits.requestSeconds)), {}};
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
    if (ipv6)
        flags |= MHD_USE_IPv6;
    // Must be asked before the zero byte is appended below, after which an empty certificate no
    // longer counts as empty.
    const bool tls = !m_certificate.isEmpty();
    if (tls)
        flags |= MHD_USE_TLS;
    m_certificate.append('\0');
    m_key.append('\0');
    // The options are read in turn up to MHD_OPTION_END. Without TLS that takes the place of the
    // certificate option, so the TLS options after it are not read.
    MHD_Daemon *daemon = MHD_start_daemon(
        flags, port, admitted, context, answer, context, MHD_OPTION_SOCK_ADDR, &socket,
        MHD_OPTION_THREAD_POOL_SIZE, m_limits.workers, MHD_OPTION_CONNECTION_LIMIT, daemonLimit,
        MHD_OPTION_CONNECTION_TIMEOUT, m_limits.timeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        m_limits.memoryPerConnection, MHD_OPTION_NOTIFY_COMPLETED, completed, context,
        MHD_OPTION_NOTIFY_CONNECTION, connectionChanged, context,
        tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, m_certificate.constData(),
        MHD_OPTION_HTTPS_MEM_KEY, m_key.constData(), MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities,
        MHD_OPTION_END);
    if (!daemon) {
        // m_context is not set yet, so stop() would not free this one.
        delete context;
        throw Failure(QStringLiteral("Não foi possível escutar em %1, porta %2 (endereço em uso, "
                                     "sem permissão ou certificado inválido)")
                          .arg(address.toString())
                          .arg(port));
    }
    m_daemon = daemon;
    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    // With port 0 the system chooses, and the daemon tells which port it got.
    m_port = info ? info->port : port;
    m_context = context;
}

void HttpServer::stop()
{
    if (m_daemon) {
        // The workers use the Context until this returns, so it is deleted only afterwards.
        // Clearing both pointers lets stop() run again without effect.
        MHD_stop_daemon(static_cast<MHD_Daemon *>(m_daemon));
        m_daemon = nullptr;
    }
    delete static_cast<Context *>(m_context);
    m_context = nullptr;
}
