/*
 * Finds who is really calling when requests come through reverse proxies. clientBehind walks the
 * forwarded list from its end, unmapping each hop first so that isTrusted can compare it with IPv4
 * ranges.
 */
#include "peeraddress.h"

#include <algorithm>
#include <QStringList>

QHostAddress unmappedAddress(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

bool isTrusted(const QList<QPair<QHostAddress, int>> &proxies, const QHostAddress &address)
{
    return std::any_of(proxies.begin(), proxies.end(), [&](const QPair<QHostAddress, int> &range) {
        return address.isInSubnet(range.first, range.second);
    });
}

QHostAddress clientBehind(const QString &forwardedFor,
                          const QList<QPair<QHostAddress, int>> &proxies, const QHostAddress &peer)
{
    // With P trusted, "A, B, P" passes P and stops at B; A is not read. An empty list leaves the
    // peer itself.
    QHostAddress client = peer;
    const QStringList hops = forwardedFor.split(u',', Qt::SkipEmptyParts);
    for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop) {
        QString text = hop->trimmed();
        if (text.startsWith(u'[') && text.endsWith(u']'))
            text = text.mid(1, text.size() - 2);
        const QHostAddress address = unmappedAddress(QHostAddress(text));
        if (address.isNull())
            break;
        client = address;
        if (!isTrusted(proxies, address))
            break;
    }
    return client;
}
