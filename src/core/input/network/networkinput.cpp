#include "input/network/networkinput.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "common/privatefiles.h"
#include "common/systemerror.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <QTcpServer>
#include <QTcpSocket>
#include <sys/socket.h>
#include <utility>

struct NetworkInput::Connection
{
    enum class Stage { Streaming, AwaitingLoginPrompt, AwaitingPasswordPrompt };

    QTcpSocket *socket;
    QString peer;
    Stage stage = Stage::Streaming;
    RecordFramer framer;
    QByteArray held;         // the record in progress as received, or the login dialogue so far
    bool afterLogin = false; // the line breaks that end the dialogue are not records
    qint64 heard = 0;        // when it came or last sent a byte, in NetworkInput::m_heard
    bool delivered = false;  // it has sent a whole record
};

namespace {

// How much of a connection Qt reads ahead of the records being framed.
constexpr qint64 kReadBufferSize = 64 * 1024;

// So that capture connects again, or makes room, when the exchange comes back.
void probeWhenSilent(QTcpSocket &socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int descriptor = int(socket.socketDescriptor());
    for (const auto &[option, value] :
         {std::pair{TCP_KEEPIDLE, NetworkInput::kKeepAliveIdleSeconds},
          std::pair{TCP_KEEPINTVL, NetworkInput::kKeepAliveProbeSeconds},
          std::pair{TCP_KEEPCNT, NetworkInput::kKeepAliveProbes}})
        ::setsockopt(descriptor, IPPROTO_TCP, option, &value, sizeof value);
}

QString peerName(const QTcpSocket &socket)
{
    return QStringLiteral("%1:%2")
        .arg(plainAddress(socket.peerAddress()).toString())
        .arg(socket.peerPort());
}

} // namespace

NetworkInput::NetworkInput(const RecordEnd &recordEnd, QObject *parent)
    : CallLink(parent), m_recordEnd(recordEnd)
{
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &NetworkInput::connectToExchange);
}

NetworkInput::~NetworkInput()
{
    qDeleteAll(m_connections);
}

void NetworkInput::applySettings(const NetworkSettings &settings)
{
    const bool wasOpen = m_open;
    if (wasOpen)
        close();
    m_settings = settings;
    if (wasOpen)
        open();
}

QString NetworkInput::origin() const
{
    return m_settings.role == NetworkSettings::Role::Client
               ? QStringLiteral("da central em %1").arg(m_settings.endpoint())
               : QStringLiteral("da %1").arg(m_settings.endpoint());
}

void NetworkInput::open()
{
    if (m_open)
        return;
    if (const QStringList problems = m_settings.problems(); !problems.isEmpty())
        throw Failure(problems.join(u' '));
    if (m_settings.role == NetworkSettings::Role::Client) {
        if (!m_settings.loginPrompt.isEmpty())
            m_password = readPasswordFile(m_settings.passwordFile);
        m_open = true;
        m_outage = false;
        m_retryMs = kFirstRetryMs;
        connectToExchange();
    } else {
        auto *server = new QTcpServer(this);
        const QHostAddress address = m_settings.host.isEmpty() ? QHostAddress(QHostAddress::Any)
                                                               : QHostAddress(m_settings.host);
        if (address.isNull() || !server->listen(address, m_settings.port)) {
            const QString reason =
                address.isNull()
                    ? QStringLiteral("%1 não é um endereço IP").arg(quotedText(m_settings.host))
                    : systemReason(server->errorString());
            delete server;
            throw Failure(QStringLiteral("Não foi possível esperar a central na %1: %2.")
                              .arg(m_settings.endpoint(), reason));
        }
        m_server = server;
        connect(m_server, &QTcpServer::newConnection, this, &NetworkInput::acceptConnections);
        m_open = true;
    }
    emit afterOpen();
}

void NetworkInput::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_reconnect.stop();
    drain();
    while (!m_connections.isEmpty())
        release(*m_connections.front(), QStringLiteral("a ligação foi fechada"));
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
    }
    delete m_server;
    m_server = nullptr;
    m_password.fill('\0');
    m_password.clear();
    emit afterClose();
}

void NetworkInput::drain()
{
    for (Connection *connection : std::as_const(m_connections))
        read(*connection);
}

void NetworkInput::acceptConnections()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!m_settings.admits(socket->peerAddress())) {
            // Closed before a byte is read: anyone could otherwise forge call records.
            const QString address = peerName(*socket).section(u':', 0, -2);
            socket->abort();
            socket->deleteLater();
            if (!m_refusedPeers.contains(address)) {
                m_refusedPeers.insert(address);
                emit notice(QStringLiteral("Conexão recusada de %1: o endereço não está em "
                                           "[Input] allowed.")
                                .arg(address));
            }
            continue;
        }
        emit notice(QStringLiteral("A central conectou-se de %1.").arg(peerName(*socket)));
        if (m_connections.size() >= kMostConnections)
            makeRoom();
        adopt(socket, false);
    }
}

void NetworkInput::connectToExchange()
{
    if (!m_open || m_client)
        return;
    m_client = new QTcpSocket(this);
    connect(m_client, &QTcpSocket::connected, this, [this] {
        if (m_outage)
            emit notice(
                QStringLiteral("A ligação com a central em %1 voltou.").arg(m_settings.endpoint()));
        m_outage = false;
        m_retryMs = kFirstRetryMs;
        adopt(m_client, !m_settings.loginPrompt.isEmpty());
    });
    connect(m_client, &QTcpSocket::errorOccurred, this, [this] {
        if (m_client && m_client->state() != QAbstractSocket::ConnectedState)
            clientLost(systemReason(m_client->errorString()));
    });
    m_client->connectToHost(m_settings.host, m_settings.port);
}

// Told once per outage; the pause between tries doubles up to a minute.
void NetworkInput::clientLost(const QString &reason)
{
    if (!m_client)
        return;
    if (Connection *connection = connectionOf(m_client))
        release(*connection, QStringLiteral("a ligação com a central caiu"));
    m_client->disconnect(this);
    m_client->deleteLater();
    m_client = nullptr;
    if (!m_open)
        return;
    if (!m_outage) {
        emit notice(QStringLiteral("Sem ligação com a central em %1: %2. Novas tentativas a "
                                   "partir de %3 s, com pausas crescentes até %4 s.")
                        .arg(m_settings.endpoint(), reason)
                        .arg(kFirstRetryMs / 1000)
                        .arg(kLongestRetryMs / 1000));
    }
    m_outage = true;
    m_reconnect.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
}

void NetworkInput::adopt(QTcpSocket *socket, bool logsIn)
{
    auto *connection = new Connection{socket,
                                      peerName(*socket),
                                      logsIn ? Connection::Stage::AwaitingLoginPrompt
                                             : Connection::Stage::Streaming,
                                      RecordFramer(m_recordEnd),
                                      {},
                                      false,
                                      ++m_heard,
                                      false};
    m_connections.append(connection);
    // What is not read yet waits in the kernel, not in memory: a peer cannot make it grow.
    socket->setReadBufferSize(kReadBufferSize);
    probeWhenSilent(*socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (Connection *found = connectionOf(socket))
            read(*found);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == m_client) {
            clientLost(QStringLiteral("a central encerrou a conexão"));
            return;
        }
        if (Connection *found = connectionOf(socket)) {
            read(*found);
            emit notice(QStringLiteral("A central em %1 desconectou-se.").arg(found->peer));
            release(*found, QStringLiteral("a conexão terminou"));
        }
    });
    read(*connection);
}

NetworkInput::Connection *NetworkInput::connectionOf(QTcpSocket *socket)
{
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->socket == socket)
            return connection;
    }
    return nullptr;
}

void NetworkInput::read(Connection &connection)
{
    const QByteArray bytes = connection.socket->readAll();
    if (bytes.isEmpty())
        return;
    connection.heard = ++m_heard;
    if (connection.stage == Connection::Stage::Streaming)
        frame(connection, bytes);
    else
        logIn(connection, bytes);
}

// The login dialogue is not call records: it is answered and not kept. The password is written
// to the exchange only.
void NetworkInput::logIn(Connection &connection, const QByteArray &bytes)
{
    connection.held.append(bytes);
    const bool awaitingLogin = connection.stage == Connection::Stage::AwaitingLoginPrompt;
    const QByteArray prompt =
        (awaitingLogin ? m_settings.loginPrompt : m_settings.passwordPrompt).toUtf8();
    const qsizetype at = connection.held.indexOf(prompt);
    if (at < 0) {
        // Only the tail can still hold the start of the prompt.
        if (connection.held.size() > kMaxRecordLength)
            connection.held = connection.held.right(prompt.size());
        return;
    }
    const QByteArray rest = connection.held.mid(at + prompt.size());
    connection.held.clear();
    if (awaitingLogin) {
        connection.socket->write(m_settings.user.toUtf8() + "\r\n");
        connection.stage = Connection::Stage::AwaitingPasswordPrompt;
        if (!rest.isEmpty())
            logIn(connection, rest);
        return;
    }
    connection.socket->write(m_password + "\r\n");
    connection.stage = Connection::Stage::Streaming;
    emit notice(QStringLiteral("Sessão iniciada na central em %1 como %2.")
                    .arg(connection.peer, m_settings.user));
    // What came with the prompt was sent before the exchange had the password: dialogue too.
    connection.afterLogin = true;
}

// Only whole records are handed on, as received; a record longer than any is cut by the framer
// and kept once, at its end, by its beginning and its length.
void NetworkInput::frame(Connection &connection, const QByteArray &bytes)
{
    qsizetype from = 0;
    if (connection.afterLogin) {
        while (from < bytes.size() && (bytes[from] == '\r' || bytes[from] == '\n'))
            ++from;
        if (from == bytes.size())
            return;
        connection.afterLogin = false;
    }
    const QByteArrayView rest = QByteArrayView(bytes).sliced(from);
    QByteArray whole;
    qsizetype taken = 0;
    connection.framer.feed(
        rest, [&](const QByteArray &line, qsizetype endInChunk, RecordFramer::LineEnd end) {
            if (end.kind == RecordFramer::LineEnd::Overflow) {
                if (!whole.isEmpty())
                    emit records(std::exchange(whole, {}));
                emit cutRecord(line, QStringLiteral("%1 (%2)").arg(
                                         RecordFramer::overflowReason(end.length, m_recordEnd),
                                         connection.peer));
            } else {
                whole += connection.held;
                whole += rest.sliced(taken, endInChunk - taken);
            }
            connection.held.clear();
            taken = endInChunk;
        });
    // An overflowing record is not handed on: only its beginning is kept, by the framer.
    const QByteArrayView tail = rest.sliced(taken);
    const qsizetype room = RecordFramer::kMaxLineLength + 2 - connection.held.size();
    if (room > 0)
        connection.held.append(tail.first(std::min(room, tail.size())));
    if (!whole.isEmpty()) {
        connection.delivered = true;
        emit records(whole);
    }
}

void NetworkInput::release(Connection &connection, const QString &reason)
{
    if (connection.stage == Connection::Stage::Streaming &&
        !connection.framer.pending().isEmpty()) {
        emit cutRecord(connection.framer.pending(),
                       QStringLiteral("Registro incompleto: %1 no meio dele (%2)")
                           .arg(reason, connection.peer));
    }
    m_connections.removeOne(&connection);
    QTcpSocket *socket = connection.socket;
    delete &connection;
    if (socket != m_client) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// A peer that never sent a record goes first, the one connected longest ago; else the one
// silent longest: idle connections, however many, never take an exchange's place.
void NetworkInput::makeRoom()
{
    Connection *quietest = *std::min_element(m_connections.cbegin(), m_connections.cend(),
                                             [](const Connection *one, const Connection *other) {
                                                 return std::pair(one->delivered, one->heard) <
                                                        std::pair(other->delivered, other->heard);
                                             });
    emit notice(QStringLiteral("A conexão de %1 foi fechada para dar lugar a outra: são %2 "
                               "conexões abertas no máximo, e ela era a mais quieta.")
                    .arg(quietest->peer)
                    .arg(kMostConnections));
    release(*quietest, QStringLiteral("a conexão foi fechada para dar lugar a outra"));
}
