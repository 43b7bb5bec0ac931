/*
 * Creates the link for the chosen kind, applies its settings and gives its ownership to the
 * caller; nothing here calls open().
 */
#include "input/makelink.h"

#include "common/failure.h"
#include "input/folder/folderinput.h"
#include "input/network/networkinput.h"
#include "input/serial/comport.h"

std::unique_ptr<CallLink> makeLink(const InputSettings &settings, const RecordEnd &recordEnd,
                                   RecordSink *files, const QRegularExpression &title)
{
    switch (settings.kind) {
    case InputSettings::Kind::Serial: {
        auto port = std::make_unique<ComPort>();
        port->applySettings(settings.serial);
        return port;
    }
    case InputSettings::Kind::TcpClient:
    case InputSettings::Kind::TcpServer: {
        // The kind only picks the class. Whether the link dials or listens follows from the role
        // in settings.network.
        auto network = std::make_unique<NetworkInput>(recordEnd);
        network->applySettings(settings.network);
        return network;
    }
    case InputSettings::Kind::Folder:
        break;
    }
    if (!files) {
        throw Failure(QStringLiteral("Os arquivos de uma pasta são lidos só pela captura, que "
                                     "guarda até onde cada um foi lido; para testar o leiaute, "
                                     "leia um deles como amostra."));
    }
    // The link keeps a reference to the sink, so `files` has to outlive it.
    auto folder = std::make_unique<FolderInput>(*files, recordEnd, title);
    folder->applySettings(settings.folder);
    return folder;
}
