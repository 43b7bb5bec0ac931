#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// How Bilhetador meets the exchange over TCP: it connects (client) or it listens (server).
struct NetworkSettings
{
    enum class Role { Client, Server };

    Role role = Role::Client;
    QString host; // client: where to connect; server: the address to listen on (any when empty)
    quint16 port = 0;
    // Server: the peers let in, as addresses with a prefix length. Empty: loopback only.
    QList<QPair<QHostAddress, int>> allowed;
    // Client: the exchange asks for a login before it sends records.
    QString loginPrompt;
    QString passwordPrompt = QStringLiteral("Password:");
    QString user;
    QString passwordFile;

    // Why the link cannot be opened with these settings.
    QStringList problems() const;
    // Whether a server lets this peer in.
    bool admits(const QHostAddress &peer) const;
    // "host:port" (client) or "porta TCP port" (server), for messages.
    QString endpoint() const;
};

// An IPv4 peer reached through an IPv6 socket comes as ::ffff:a.b.c.d: this gives a.b.c.d.
QHostAddress plainAddress(const QHostAddress &address);
