#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <QByteArray>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Connections held open against a server on 127.0.0.1, as a flood holds them: `each` from every
// one of `addresses` loopback addresses (127.1.x.y, or only `single` when given), each sending
// `opening` once connected and, when `trickle`, a byte more now and then, never ending its
// request. Those the server closes are opened again at once, so the flood keeps its size. It
// stops with the object.
class FloodClients
{
public:
    struct Shape
    {
        int addresses = 1;
        int each = 1;
        QByteArray opening;
        bool trickle = false;
        QByteArray single; // one address for all, say a proxy's
        int first = 0;     // the first address's number, to keep floods apart
    };

    // Descriptors enough for `count` more sockets; false when the system allows no more.
    static bool allowSockets(rlim_t count)
    {
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < count) {
            files.rlim_cur = std::min(files.rlim_max, count);
            setrlimit(RLIMIT_NOFILE, &files);
        }
        return files.rlim_cur >= count;
    }

    static int connectFrom(const QByteArray &source, quint16 port)
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.constData(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Closed with a reset: thousands of reopened connections leave no TIME_WAIT behind.
        const linger reset{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        if (::bind(socket, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
            (::connect(socket, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 &&
             errno != EINPROGRESS)) {
            ::close(socket);
            return -1;
        }
        return socket;
    }

    FloodClients(quint16 port, const Shape &shape) : m_port(port), m_shape(shape)
    {
        for (int address = 0; address < shape.addresses; ++address) {
            const QByteArray source =
                shape.single.isEmpty()
                    ? "127.1." + QByteArray::number((shape.first + address) / 250) + '.' +
                          QByteArray::number(1 + (shape.first + address) % 250)
                    : shape.single;
            for (int connection = 0; connection < shape.each; ++connection)
                m_clients.push_back({source, -1, false});
        }
        for (Client &client : m_clients)
            client.socket = connectFrom(client.source, m_port);
        m_thread = std::jthread([this](const std::stop_token &stop) { keep(stop); });
    }
    ~FloodClients()
    {
        m_thread.request_stop();
        m_thread.join();
        for (const Client &client : m_clients) {
            if (client.socket >= 0)
                ::close(client.socket);
        }
    }
    FloodClients(const FloodClients &) = delete;
    FloodClients &operator=(const FloodClients &) = delete;

    // How many connections the server closed and were opened again: once some were, the server
    // is full.
    int reopened() const { return m_reopened; }
    // How many are connected now (held by the server or waiting in its queue).
    int connected() const { return m_connected; }

private:
    struct Client
    {
        QByteArray source;
        int socket;
        bool opened; // connected and its opening sent
    };

    void send(int socket, const QByteArray &bytes)
    {
        [[maybe_unused]] const auto sent =
            ::send(socket, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
    }

    void keep(const std::stop_token &stop)
    {
        std::vector<pollfd> watched(m_clients.size());
        auto trickled = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            const bool trickleNow = m_shape.trickle && std::chrono::steady_clock::now() - trickled >
                                                           std::chrono::milliseconds(500);
            if (trickleNow)
                trickled = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < m_clients.size(); ++at) {
                Client &client = m_clients[at];
                if (client.socket < 0) {
                    client.socket = connectFrom(client.source, m_port);
                    client.opened = false;
                }
                watched[at] = {client.socket, short(POLLIN | (client.opened ? 0 : POLLOUT)), 0};
            }
            ::poll(watched.data(), watched.size(), 100);
            for (std::size_t at = 0; at < m_clients.size(); ++at) {
                Client &client = m_clients[at];
                if (client.socket < 0)
                    continue;
                if (watched[at].revents & (POLLIN | POLLHUP | POLLERR)) {
                    char byte = 0;
                    const auto got = ::recv(client.socket, &byte, 1, MSG_DONTWAIT);
                    if (got == 0 || (got < 0 && errno != EAGAIN)) {
                        ::close(client.socket);
                        client.socket = -1;
                        ++m_reopened;
                        m_connected -= client.opened ? 1 : 0;
                        continue;
                    }
                }
                if (!client.opened && (watched[at].revents & POLLOUT)) {
                    client.opened = true;
                    ++m_connected;
                    if (!m_shape.opening.isEmpty())
                        send(client.socket, m_shape.opening);
                } else if (client.opened && trickleNow) {
                    send(client.socket, "a");
                }
            }
        }
    }

    quint16 m_port;
    Shape m_shape;
    std::vector<Client> m_clients;
    std::atomic<int> m_reopened = 0;
    std::atomic<int> m_connected = 0;
    std::jthread m_thread; // last: it stops before what it reads goes
};
