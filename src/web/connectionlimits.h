#pragma once

// What the portal's server keeps of its open connections: when each owes its whole request, and
// how many each address holds.
#include "peeraddress.h"

#include <chrono>
#include <condition_variable>
#include <microhttpd.h>
#include <mutex>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>

// The connections still owing a whole request, each with the time it is due: a thread of its own
// shuts down those late, whatever bytes they trickle, and the daemon then closes them.
class Deadlines
{
public:
    explicit Deadlines(std::chrono::seconds allowed)
        : m_allowed(allowed), m_thread([this](std::stop_token stop) { watch(stop); })
    {
    }
    Deadlines(const Deadlines &) = delete;
    Deadlines &operator=(const Deadlines &) = delete;

    void opened(MHD_Connection *connection)
    {
        const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info)
            return;
        const std::lock_guard guard(m_lock);
        m_due[connection] = {info->connect_fd, Clock::now() + m_allowed};
    }
    // A request arrived whole: answering it may take its time.
    void answering(MHD_Connection *connection) { setDue(connection, Clock::time_point::max()); }
    // The next request on the connection is due.
    void answered(MHD_Connection *connection) { setDue(connection, Clock::now() + m_allowed); }
    void closed(MHD_Connection *connection)
    {
        const std::lock_guard guard(m_lock);
        if (const auto found = m_due.find(connection); found != m_due.end()) {
            m_cut -= found->second.cut ? 1 : 0;
            m_due.erase(found);
        }
    }
    // Whether a connection more fits within `most`: when they are all taken, the one waiting
    // longest for its request is shut down to make room, so that a flood of idle or trickling
    // connections never keeps a person out. None is when all are being answered.
    bool makeRoom(std::size_t most)
    {
        const std::lock_guard guard(m_lock);
        if (m_due.size() - m_cut < most)
            return true;
        Due *oldest = nullptr;
        for (auto &[connection, due] : m_due) {
            if (!due.cut && due.at != Clock::time_point::max() && (!oldest || due.at < oldest->at))
                oldest = &due;
        }
        if (!oldest)
            return false;
        ::shutdown(oldest->socket, SHUT_RDWR);
        oldest->cut = true;
        oldest->at = Clock::time_point::max();
        ++m_cut;
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Due
    {
        int socket = -1;
        Clock::time_point at;
        bool cut = false; // shut down to make room; the daemon has yet to close it
    };

    void setDue(MHD_Connection *connection, Clock::time_point at)
    {
        const std::lock_guard guard(m_lock);
        if (const auto found = m_due.find(connection); found != m_due.end() && !found->second.cut)
            found->second.at = at;
    }
    void watch(const std::stop_token &stop)
    {
        std::unique_lock lock(m_lock);
        while (!stop.stop_requested()) {
            m_wake.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
            const Clock::time_point now = Clock::now();
            // Under the lock: the daemon closes a socket only after it said so to closed().
            for (auto &[connection, due] : m_due) {
                if (due.at <= now) {
                    ::shutdown(due.socket, SHUT_RDWR);
                    due.at = Clock::time_point::max();
                }
            }
        }
    }

    const std::chrono::seconds m_allowed;
    std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::unordered_map<MHD_Connection *, Due> m_due;
    std::size_t m_cut = 0; // of m_due
    std::jthread m_thread; // last: it stops before what it reads goes
};

// The connections open from each address, held to HttpLimits::perAddress except from a trusted
// proxy. libmicrohttpd's own limit cannot leave an address out.
class OpenPerAddress
{
public:
    bool room(const QHostAddress &address, unsigned most)
    {
        const std::lock_guard guard(m_lock);
        return m_open.value(address.toString()) < most;
    }
    void opened(MHD_Connection *connection)
    {
        const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (!info)
            return;
        const QString address = unmappedAddress(QHostAddress(info->client_addr)).toString();
        const std::lock_guard guard(m_lock);
        m_addressOf.insert(connection, address);
        ++m_open[address];
    }
    void closed(MHD_Connection *connection)
    {
        const std::lock_guard guard(m_lock);
        const QString address = m_addressOf.take(connection);
        if (address.isNull())
            return;
        if (--m_open[address] == 0)
            m_open.remove(address);
    }

private:
    std::mutex m_lock;
    QHash<QString, unsigned> m_open;
    QHash<MHD_Connection *, QString> m_addressOf;
};
