#include "common/systemerror.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The failures a logger's files meet on an unattended PC.
const std::pair<int, const char *> kReasons[] = {
    {ENOSPC, "não há espaço livre no dispositivo"},
    {EDQUOT, "a cota de disco do usuário acabou"},
    {EIO, "erro de entrada e saída no dispositivo"},
    {EROFS, "o sistema de arquivos só permite leitura"},
    {EACCES, "permissão negada"},
    {EPERM, "operação não permitida"},
    {ENOENT, "o arquivo ou a pasta não existe"},
    {ENOTDIR, "um nome do caminho não é uma pasta"},
    {EISDIR, "é uma pasta"},
    {EBUSY, "o dispositivo está ocupado"},
    {ENXIO, "o dispositivo não existe"},
    {ENODEV, "o dispositivo não existe"},
    {EMFILE, "arquivos abertos demais"},
    {EFBIG, "o arquivo ficou grande demais"},
};

// What Qt says in English of its own checks, before the system is asked.
const std::pair<const char *, const char *> kQtReasons[] = {
    {"file to open is a directory", "é uma pasta"},
    {"Filename refers to a directory", "o nome é de uma pasta"},
    {"Connection refused", "a conexão foi recusada"},
    {"Connection timed out", "o tempo de espera da conexão acabou"},
    {"Host not found", "o endereço não foi encontrado"},
    {"Network unreachable", "a rede não está acessível"},
    {"The remote host closed the connection", "a central encerrou a conexão"},
};

} // namespace

QString systemReason(int errorNumber)
{
    for (const auto &[number, reason] : kReasons) {
        if (number == errorNumber)
            return QString::fromUtf8(reason);
    }
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

QString systemReason(const QString &systemText)
{
    for (const auto &[number, reason] : kReasons) {
        if (systemText == QString::fromLocal8Bit(std::strerror(number)))
            return QString::fromUtf8(reason);
    }
    for (const auto &[english, reason] : kQtReasons) {
        if (systemText.compare(QLatin1String(english), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(reason);
    }
    if (systemText.startsWith(QLatin1String("Existing file ")) &&
        systemText.endsWith(QLatin1String(" is not writable")))
        return QString::fromUtf8("o arquivo existente não pode ser gravado");
    return systemText;
}
