#include "input/network/networksettings.h"

#include "call/quotedtext.h"

#include <algorithm>

QHostAddress plainAddress(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

bool NetworkSettings::admits(const QHostAddress &peer) const
{
    const QHostAddress address = plainAddress(peer);
    if (allowed.isEmpty())
        return address.isLoopback();
    return std::any_of(allowed.begin(), allowed.end(), [&](const QPair<QHostAddress, int> &range) {
        return address.isInSubnet(range.first, range.second);
    });
}

QString NetworkSettings::endpoint() const
{
    if (role == Role::Client)
        return QStringLiteral("%1:%2").arg(host).arg(port);
    return host.isEmpty() ? QStringLiteral("porta TCP %1").arg(port)
                          : QStringLiteral("porta TCP %1 de %2").arg(port).arg(host);
}

QStringList NetworkSettings::problems() const
{
    QStringList found;
    if (role == Role::Client && host.isEmpty())
        found << QStringLiteral("Informe o endereço da central ([Input] host).");
    if (role == Role::Server && !host.isEmpty() && QHostAddress(host).isNull())
        found << QStringLiteral("%1 não é um endereço IP ([Input] host).").arg(quotedText(host));
    if (port == 0)
        found << QStringLiteral("Informe a porta TCP ([Input] port).");
    if (role == Role::Client && !loginPrompt.isEmpty() &&
        (user.isEmpty() || passwordFile.isEmpty()))
        found << QStringLiteral("Com [Input] loginPrompt são precisos [Input] user e [Input] "
                                "passwordFile.");
    return found;
}
