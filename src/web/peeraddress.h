#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

// An IPv4 client of a server listening on IPv6 arrives as ::ffff:a.b.c.d.
QHostAddress unmappedAddress(const QHostAddress &address);

// Whether the address is in one of the ranges (address, prefix length).
bool isTrusted(const QList<QPair<QHostAddress, int>> &proxies, const QHostAddress &address);

// The client a trusted proxy at `peer` speaks for, given its X-Forwarded-For: each proxy appends
// the address it heard from, so the list is read from its end, past the trusted proxies, to the
// first address that is not one. What stands before something that is not an address was
// written by nobody trusted, and is not read.
QHostAddress clientBehind(const QString &forwardedFor,
                          const QList<QPair<QHostAddress, int>> &proxies, const QHostAddress &peer);
