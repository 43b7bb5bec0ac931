/*
 * Sends generated call record lines to a serial device, a pseudo-terminal or a TCP peer. The
 * options are tried in the order pty, device, connect, listen, and the first one set leaves its
 * descriptor in fd. listener stays -1 except in the listening role, and the sending loop branches
 * on that. Each turn draws one line from RecordGenerator, waits until it is due and passes it to
 * writeAll. Without a listener a failed write ends the run; with one, waitWatching notices a lost
 * peer and the next accepted connection carries on.
 */
#include "recordgenerator.h"
#include "writeall.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Returns the exit status instead of exiting, so main can report and leave in one statement.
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

// Makes a single attempt. On success the caller owns the descriptor; on failure the socket is
// already closed and -1 comes back.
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

// A listening socket on "PORT" or "HOST:PORT" (every address when no host is given); -1 when it
// cannot be had.
int listenOn(const QString &where)
{
    const bool hasHost = where.contains(u':');
    const QString host = hasHost ? where.section(u':', 0, 0) : QStringLiteral("0.0.0.0");
    const quint16 port = (hasHost ? where.section(u':', 1) : where).toUShort();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets a new run bind the port while connections of an earlier run still linger in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = addressOf(host, port);
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// Asks the socket itself, because after a bind to port 0 the number is one the system picked.
quint16 portOf(int listener)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

// Waits `ms` milliseconds (at least looks once) with the connection watched, throwing away what
// the peer sends; false as soon as the peer has gone.
bool waitWatching(int fd, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        pollfd watched{fd, POLLIN, 0};
        // The time left is worked out afresh each turn, so data or a signal that ends poll early
        // does not restart the full wait. It is clamped at 0 because a negative timeout would make
        // poll block without limit.
        const int ready = ::poll(&watched, 1, int(std::max<qint64>(0, ms - clock.elapsed())));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0) {
            char ignored[512];
            // A connection the peer has closed also polls as readable and then yields 0 bytes, so
            // this read is what tells a hang-up from mere input. MSG_DONTWAIT keeps a false
            // wake-up from blocking here.
            const ssize_t got = ::recv(fd, ignored, sizeof ignored, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return false;
        }
    } while (clock.elapsed() < ms);
    return true;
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
        QStringLiteral("Espera o Bilhetador (kind=tcp-client) nesta porta e escreve ali; "
                       "quando a conexão acaba, espera a próxima e continua a contagem. Com a "
                       "porta 0, mostra a porta escolhida."),
        QStringLiteral("[endereço:]porta"));
    parser.addOptions({device, pty, tcpConnect, tcpListen, count, rate, seed, faults, delay, hold});
    parser.process(app);

    int fd = -1;
    int listener = -1;
    // A peer that goes away makes a write fail rather than end the simulator.
    std::signal(SIGPIPE, SIG_IGN);
    if (parser.isSet(pty)) {
        int follower = -1;
        char name[256] = {};
        if (::openpty(&fd, &follower, name, nullptr, nullptr) != 0)
            return fail(QStringLiteral("não foi possível criar o pseudoterminal"));
        // Raw mode matters because what is written to fd arrives as terminal input on the follower
        // side: with the usual settings the CR ending a record could be turned into a newline, and
        // the text echoed back. follower stays open for the whole run, so the terminal keeps these
        // settings while readers come and go.
        termios tio{};
        ::tcgetattr(follower, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(follower, TCSANOW, &tio);
        // The path is flushed at once, since stdout may be a pipe and a script needs the name
        // before it can open the terminal.
        std::printf("%s\n", name);
        std::fflush(stdout);
    } else if (parser.isSet(device)) {
        // O_NOCTTY stops the device from becoming the controlling terminal of this process. Speed
        // and framing stay as the device already has them.
        fd = ::open(qPrintable(parser.value(device)), O_WRONLY | O_NOCTTY);
        if (fd < 0)
            return fail(QStringLiteral("não foi possível abrir ") + parser.value(device));
    } else if (parser.isSet(tcpConnect)) {
        fd = connectTo(parser.value(tcpConnect));
        if (fd < 0)
            return fail(QStringLiteral("não foi possível abrir a conexão TCP"));
    } else if (parser.isSet(tcpListen)) {
        listener = listenOn(parser.value(tcpListen));
        if (listener < 0)
            return fail(QStringLiteral("não foi possível abrir a conexão TCP"));
        if (parser.value(tcpListen).section(u':', -1).toUShort() == 0) {
            std::printf("%u\n", unsigned(portOf(listener)));
            std::fflush(stdout);
        }
        fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return fail(QStringLiteral("não foi possível abrir a conexão TCP"));
    } else {
        return fail(QStringLiteral("diga --device CAMINHO, --pty, --tcp-connect ou --tcp-listen"));
    }

    // The delay runs after the output is open and before the clock starts, so it does not count
    // against the schedule below.
    QThread::msleep(parser.value(delay).toULong());
    RecordGenerator generator(parser.value(seed).toUInt());
    const int total = parser.value(count).toInt();
    const double perSecond = parser.value(rate).toDouble();
    const double faultRate = parser.value(faults).toDouble();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < total; ++i) {
        // Due times count from the start of the loop, not from the previous record, so small
        // delays do not add up: at 4 records a second, record 10 is due at 2500 ms. Records that
        // are already late go out without a pause until the schedule is caught up.
        const qint64 due = perSecond > 0 ? qint64(i * 1000.0 / perSecond) : 0;
        // Drawn once per record, outside the retry loop, so a reconnection repeats this same line
        // and does not disturb the seeded sequence.
        const QByteArray line = generator.line(faultRate);
        if (listener < 0) {
            if (due > clock.elapsed())
                QThread::msleep(quint64(due - clock.elapsed()));
            if (!writeAll(fd, line))
                return fail(QStringLiteral("a escrita falhou"));
            continue;
        }
        // As an exchange's TCP output: the peer that went away is replaced by the next one to
        // connect, which gets the records from the one the last could not take.
        while (!waitWatching(fd, due - clock.elapsed()) || !writeAll(fd, line)) {
            ::close(fd);
            // Blocks until another peer connects, while the schedule clock keeps running. The loop
            // then checks the new connection and sends the line again from its first byte, even if
            // the old peer took part of it.
            fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return fail(QStringLiteral("não foi possível abrir a conexão TCP"));
        }
    }
    // Closing fd takes the pseudo-terminal away, so it is held open to give a reader time to
    // collect the output.
    if (parser.isSet(pty))
        QThread::sleep(parser.value(hold).toULong());
    ::close(fd);
    if (listener >= 0)
        ::close(listener);
    return 0;
}
