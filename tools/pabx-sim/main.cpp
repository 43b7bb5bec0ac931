#include "recordgenerator.h"
#include "writeall.h"

#include <cstdio>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "pabx-sim: %s\n", qPrintable(message));
    return 2;
}

// IPv4 only: a test bench on one machine or a LAN.
sockaddr_in addressOf(const QString &host, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, qPrintable(host), &address.sin_addr);
    return address;
}

int connectTo(const QString &hostAndPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address =
        addressOf(hostAndPort.section(u':', 0, 0), hostAndPort.section(u':', 1).toUShort());
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int acceptOn(quint16 port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = addressOf(QStringLiteral("0.0.0.0"), port);
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        ::close(listener);
        return -1;
    }
    const int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return fd;
}

} // namespace

// Writes call records to a serial device, to a pseudo-terminal whose path it prints, or over TCP
// in either role.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simula a saída de bilhetes de uma central telefônica."));
    parser.addHelpOption();
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Dispositivo serial onde escrever."),
                                    QStringLiteral("path"));
    const QCommandLineOption pty(QStringLiteral("pty"),
                                 QStringLiteral("Cria um pseudoterminal e mostra o caminho."));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Quantos bilhetes."),
                                   QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Bilhetes por segundo; 0 sem pausa."),
                                  QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Semente."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption faults(QStringLiteral("faults"),
                                    QStringLiteral("Fração de linhas com defeito (0 a 1)."),
                                    QStringLiteral("fraction"), QStringLiteral("0"));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Espera antes de escrever, em milissegundos."),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption hold(QStringLiteral("hold"),
                                  QStringLiteral("Segundos com o pseudoterminal aberto depois "
                                                 "de escrever."),
                                  QStringLiteral("s"), QStringLiteral("3600"));
    const QCommandLineOption tcpConnect(
        QStringLiteral("tcp-connect"),
        QStringLiteral("Conecta-se ao Bilhetador (kind=tcp-server) e escreve ali."),
        QStringLiteral("host:porta"));
    const QCommandLineOption tcpListen(
        QStringLiteral("tcp-listen"),
        QStringLiteral("Espera o Bilhetador (kind=tcp-client) nesta porta e escreve ali."),
        QStringLiteral("porta"));
    parser.addOptions({device, pty, tcpConnect, tcpListen, count, rate, seed, faults, delay, hold});
    parser.process(app);

    int fd = -1;
    if (parser.isSet(pty)) {
        int follower = -1;
        char name[256] = {};
        if (::openpty(&fd, &follower, name, nullptr, nullptr) != 0)
            return fail(QStringLiteral("não foi possível criar o pseudoterminal"));
        termios tio{};
        ::tcgetattr(follower, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(follower, TCSANOW, &tio);
        std::printf("%s\n", name);
        std::fflush(stdout);
    } else if (parser.isSet(device)) {
        fd = ::open(qPrintable(parser.value(device)), O_WRONLY | O_NOCTTY);
        if (fd < 0)
            return fail(QStringLiteral("não foi possível abrir ") + parser.value(device));
    } else if (parser.isSet(tcpConnect) || parser.isSet(tcpListen)) {
        fd = parser.isSet(tcpConnect) ? connectTo(parser.value(tcpConnect))
                                      : acceptOn(parser.value(tcpListen).toUShort());
        if (fd < 0)
            return fail(QStringLiteral("não foi possível abrir a conexão TCP"));
    } else {
        return fail(QStringLiteral("diga --device CAMINHO, --pty, --tcp-connect ou --tcp-listen"));
    }

    QThread::msleep(parser.value(delay).toULong());
    RecordGenerator generator(parser.value(seed).toUInt());
    const int total = parser.value(count).toInt();
    const double perSecond = parser.value(rate).toDouble();
    const double faultRate = parser.value(faults).toDouble();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < total; ++i) {
        if (perSecond > 0) {
            const qint64 due = qint64(i * 1000.0 / perSecond);
            if (due > clock.elapsed())
                QThread::msleep(quint64(due - clock.elapsed()));
        }
        if (!writeAll(fd, generator.line(faultRate)))
            return fail(QStringLiteral("a escrita falhou"));
    }
    if (parser.isSet(pty))
        QThread::sleep(parser.value(hold).toULong());
    ::close(fd);
    return 0;
}
