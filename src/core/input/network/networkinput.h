#pragma once

#include "call/recordend.h"
#include "input/calllink.h"
#include "input/network/networksettings.h"
#include "input/recordframer.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

// Call records over TCP, as a client of the exchange's call-record port or as a server the
// exchange connects to. Each connection keeps its own unfinished record, so records of two
// connections never mix: only whole records are handed on, and what is left of a record when
// its connection ends is handed on as a cut record.
class NetworkInput : public CallLink
{
    Q_OBJECT
public:
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 60000;
    // An exchange holds one or two connections; peers left idle beyond this would take the
    // descriptors that the journal and the store need.
    static constexpr int kMostConnections = 32;
    // A peer gone without a word (an exchange switched off, a cable pulled) is noticed after
    // this many seconds of silence and a few unanswered probes, not the system's two hours.
    static constexpr int kKeepAliveIdleSeconds = 60;
    static constexpr int kKeepAliveProbeSeconds = 10;
    static constexpr int kKeepAliveProbes = 6;

    explicit NetworkInput(const RecordEnd &recordEnd, QObject *parent = nullptr);
    ~NetworkInput() override;

    const NetworkSettings &settings() const { return m_settings; }
    // Takes effect at the next open; an open link is closed and opened again. Throws Failure.
    void applySettings(const NetworkSettings &settings);

    bool connected() const override { return m_open; }
    void open() override;
    void close() override;
    void drain() override;
    QString origin() const override;
    void accept(CallLinkVisitor &visitor) override { visitor.visit(*this); }

    int connectionCount() const { return int(m_connections.size()); }

private:
    struct Connection;

    void acceptConnections();
    void connectToExchange();
    void clientLost(const QString &reason);
    void adopt(QTcpSocket *socket, bool logsIn);
    void read(Connection &connection);
    void logIn(Connection &connection, const QByteArray &bytes);
    void frame(Connection &connection, const QByteArray &bytes);
    void release(Connection &connection, const QString &reason);
    void makeRoom();
    Connection *connectionOf(QTcpSocket *socket);

    NetworkSettings m_settings;
    RecordEnd m_recordEnd;
    bool m_open = false;
    QTcpServer *m_server = nullptr;
    QTcpSocket *m_client = nullptr;
    QList<Connection *> m_connections;
    qint64 m_heard = 0; // counts the connections' arrivals and reads, to tell the quietest
    QTimer m_reconnect;
    int m_retryMs = kFirstRetryMs;
    bool m_outage = false;
    QByteArray m_password;
    QSet<QString> m_refusedPeers;
};
