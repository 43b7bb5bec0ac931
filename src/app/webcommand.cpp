/*
 * Runs the web portal until a stop signal arrives. The listening address is checked first and the
 * certificate and key are read next, then the portal, its server and the upkeep of the month
 * partitions are set up and Qt's event loop takes over. A bad address gives status 2, and a
 * Failure during the set-up gives 1.
 */
#include "commands.h"

#include "call/quotedtext.h"
#include "capture/streamnotifier.h"
#include "common/failure.h"
#include "common/privatefiles.h"
#include "common/stopsignals.h"
#include "httpserver.h"
#include "portal.h"
#include "store/callstore.h"
#include "store/monthpartitionupkeep.h"

#include <QCoreApplication>
#include <QFile>

int runWeb(const CommandLine &commandLine, const BlockedStopSignals &blockedStopSignals)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    StreamNotifier notifier(stderr);
    const QString listen = settings->web.listen;
    // The last colon splits address from port, so that IPv6 works: [::1]:8080 gives ::1 and 8080
    // once the brackets are removed.
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const int port = listen.mid(colon + 1).toInt(&portOk);
    const QHostAddress address(listen.left(colon).remove(u'[').remove(u']'));
    // Port 0 is accepted and leaves the choice to the system.
    if (colon < 0 || !portOk || port < 0 || port > 65535 || address.isNull()) {
        return complain(QStringLiteral("[Web] listen=%1 não é ENDEREÇO:PORTA (por exemplo "
                                       "127.0.0.1:8080)")
                            .arg(quotedText(listen)),
                        2);
    }
    // Either setting alone asks for HTTPS, so a forgotten one stops the start instead of falling
    // back to plain HTTP.
    const bool https = !settings->web.certificate.isEmpty() || !settings->web.key.isEmpty();
    QByteArray certificate;
    QByteArray key;
    try {
        if (https) {
            if (settings->web.certificate.isEmpty() || settings->web.key.isEmpty())
                throw Failure(QStringLiteral("[Web] pede certificate e key juntos"));
            QFile file(settings->web.certificate);
            if (!file.open(QIODevice::ReadOnly))
                throw Failure(QStringLiteral("Não foi possível ler o certificado %1")
                                  .arg(settings->web.certificate));
            certificate = file.readAll();
            // The key is read as the TCP login's password file is: only its owner may read it.
            key = readPasswordFile(settings->web.key);
        }
        StopSignals stopSignals(blockedStopSignals);
        // Declared before the server, whose handler refers to it, and therefore destroyed after
        // it.
        Portal portal(*settings, https);
        HttpLimits limits;
        limits.trustedProxies = settings->web.trustedProxies;
        HttpServer server([&portal](const HttpRequest &request) { return portal.handle(request); },
                          limits);
        server.start(address, quint16(port), certificate, key);
        // Likewise declared before the upkeep that uses it, so it outlives it.
        CallStore partitionsStore(settings->store, QStringLiteral("Mev-meses"));
        MonthPartitionUpkeep partitions(
            partitionsStore, [&notifier](const QString &problem) { notifier.notify(problem); });
        partitions.start();
        QObject::connect(&stopSignals, &StopSignals::stopAsked, [&] {
            // Requests being answered end first; none is cut halfway.
            server.stop();
            notifier.notify(QStringLiteral("Portal encerrado."));
            QCoreApplication::quit();
        });
        // Shows the port really in use, which differs from the configured one when that is 0.
        notifier.notify(
            QStringLiteral("Portal em %1://%2:%3/")
                .arg(https ? QStringLiteral("https") : QStringLiteral("http"), listen.left(colon))
                .arg(server.port()));
        // The objects above live on this stack frame, so they last as long as the loop; quit()
        // ends it with 0.
        return QCoreApplication::exec();
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
}
