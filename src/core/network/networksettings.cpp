#include "network/networksettings.h"

#include "common/failure.h"
#include "common/systemerror.h"

#include <QFile>
#include <QFileInfo>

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

QByteArray readPasswordFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw Failure(QStringLiteral("O arquivo de senha %1 não existe.").arg(path));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (info.permissions() & others) {
        throw Failure(QStringLiteral("O arquivo de senha %1 pode ser lido por outros usuários; "
                                     "ele é recusado até que só o dono possa lê-lo "
                                     "(chmod 600 %1).")
                          .arg(path));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler o arquivo de senha %1: %2.")
                          .arg(path, systemReason(file.errorString())));
    }
    QByteArray password = file.readAll();
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    return password;
}
