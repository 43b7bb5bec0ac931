#include "recordgenerator.h"
#include "writeall.h"

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <termios.h>
#include <unistd.h>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "pabx-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

// Writes call records to a serial device, or to a pseudo-terminal whose path it prints.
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
    parser.addOptions({device, pty, count, rate, seed, faults, delay, hold});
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
    } else {
        return fail(QStringLiteral("diga --device CAMINHO ou --pty"));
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
