/*
 * Tells the wizard why a page cannot be left yet, as one sentence for the user, or gives an empty
 * string when it can. Each method reads the widgets of its own page, returns at the first trouble
 * it meets and changes nothing, so it can be called again at every try. The layout and the tariff
 * spreadsheet are checked twice: first that the path is a readable file, then by loading it, with
 * a Failure turned into the sentence shown.
 */
#include "firststeps.h"

#include "common/failure.h"
#include "files/tarifffile.h"
#include "record/layoutfile.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QUrl>

// Each page's answers checked as a person reads them: what is wrong and what would do, naming
// the field as the page names it.

namespace {

// The tests run from the general to the particular: a missing path would fail isFile() and
// isReadable() too, so existence is asked first to give the message that fits. `what` opens the
// sentence, so it needs its article and capital letter.
QString readableFileProblem(const QString &path, const QString &what)
{
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("%1 %2 não existe.").arg(what, path);
    if (!file.isFile())
        return QStringLiteral("%1 %2 não é um arquivo.").arg(what, path);
    if (!file.isReadable())
        return QStringLiteral("%1 %2 não pode ser lido por este usuário.").arg(what, path);
    return {};
}

// The TCP ports below 1024 are the system's: a program of a desktop user cannot listen there.
constexpr int kFirstUserPort = 1024;

} // namespace

QString FirstSteps::exchangeProblem() const
{
    // A built-in layout carries its name as item data. Only the item for a layout file carries
    // none, and only then does the file field count.
    if (!m_layout->currentData().toString().isEmpty())
        return {};
    const QString path = m_layoutFile->text().trimmed();
    if (path.isEmpty())
        return QStringLiteral("Escolha o arquivo de leiaute da central, ou uma central da lista.");
    if (const QString problem = readableFileProblem(path, QStringLiteral("O arquivo de leiaute"));
        !problem.isEmpty())
        return problem;
    try {
        // The layout returned is dropped: the call is made for the Failure it may throw. A
        // relative path is taken from the working directory, as the check above took it.
        loadLayout(QFileInfo(path).absoluteFilePath(), m_defaults.layoutDirectory);
    } catch (const Failure &error) {
        return QStringLiteral("O arquivo de leiaute não serve: %1").arg(error.message());
    }
    return {};
}

QString FirstSteps::linkProblem() const
{
    const QString kind = m_kind->currentData().toString();
    if (kind == u"serial") {
        const QString port = m_serialPort->currentText().trimmed();
        if (port.isEmpty())
            return QStringLiteral("Escolha a porta serial onde está o cabo da central.");
        // The box is editable, so its text may be a caption from the list, such as "/dev/ttyUSB0
        // (USB Serial)", which leads back to the device through the item data. A typed path stands
        // as it is, and a bare "ttyS0" becomes "/dev/ttyS0".
        const int listed = m_serialPort->findText(port);
        const QString device = listed >= 0           ? m_serialPort->itemData(listed).toString()
                               : port.contains(u'/') ? port
                                                     : QStringLiteral("/dev/") + port;
        if (!QFileInfo::exists(device)) {
            return QStringLiteral("A porta %1 não existe neste computador. Ligue o cabo (ou o "
                                  "adaptador USB) e escolha a porta na lista.")
                .arg(device);
        }
        return {};
    }
    if (kind == u"tcp-client") {
        const QString host = m_host->text().trimmed();
        if (host.isEmpty())
            return QStringLiteral("Escreva o endereço da central (um número IP ou um nome).");
        // A name as DNS spells it (labels of up to 63 characters, 253 in all), or an address.
        static const QRegularExpression name(QRegularExpression::anchoredPattern(
            QStringLiteral("[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]"
                           "{0,61}[A-Za-z0-9])?)*")));
        constexpr qsizetype kLongestName = 253;
        // The address test comes first because an IPv6 address such as "::1" does not fit the
        // pattern for names.
        if (QHostAddress(host).isNull() &&
            (host.size() > kLongestName || !name.match(host).hasMatch())) {
            return QStringLiteral("\"%1\" não é um endereço: escreva um número IP (192.168.0.20) "
                                  "ou um nome (pabx.empresa.local), sem espaços.")
                .arg(host);
        }
        return {};
    }
    if (kind == u"tcp-server") {
        // The spin box goes down to 1, so the limit is held here: 1023 is refused, 1024 passes.
        if (m_serverPort->value() < kFirstUserPort) {
            return QStringLiteral("A porta %1 é reservada ao sistema; escolha uma a partir de %2 "
                                  "(por exemplo 17520) e configure a central para ela.")
                .arg(m_serverPort->value())
                .arg(kFirstUserPort);
        }
        // An empty field gives no peers and passes.
        const QStringList peers = m_allowed->text().split(u',', Qt::SkipEmptyParts);
        for (const QString &peer : peers) {
            const QString each = peer.trimmed();
            const bool range = each.contains(u'/');
            // parseSubnet() gives a null address for a range it cannot read, just as QHostAddress
            // is null for a bad single address.
            if (range ? QHostAddress::parseSubnet(each).first.isNull()
                      : QHostAddress(each).isNull()) {
                return QStringLiteral("\"%1\" não é o endereço de uma central: escreva números "
                                      "IP (192.168.0.10) ou faixas (192.168.0.0/24), separados "
                                      "por vírgula.")
                    .arg(each);
            }
        }
        return {};
    }
    // A kind that is none of the three above is the folder.
    const QString folder = m_folder->text().trimmed();
    if (folder.isEmpty())
        return QStringLiteral("Escolha a pasta onde a central grava os arquivos de bilhetes.");
    const QFileInfo info(folder);
    if (!info.isDir())
        return QStringLiteral("A pasta %1 não existe.").arg(folder);
    // Listing a folder needs the read permission, and opening the files in it the execute
    // permission.
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("A pasta %1 não pode ser lida por este usuário.").arg(folder);
    if (m_pattern->text().trimmed().isEmpty())
        return QStringLiteral("Diga quais arquivos da pasta ler: * para todos, ou por exemplo "
                              "cdr_*.");
    return {};
}

QString FirstSteps::siteProblem() const
{
    const QString areaCode = m_areaCode->text().trimmed();
    // Brazilian area codes run from 11 to 99 and have no 0.
    static const QRegularExpression ddd(QRegularExpression::anchoredPattern(u"[1-9][1-9]"));
    // "47" passes, while "40" and a lone "4" do not.
    if (!areaCode.isEmpty() && !ddd.match(areaCode).hasMatch()) {
        return QStringLiteral("O código de área tem dois dígitos de 1 a 9, como 11 ou 47; "
                              "\"%1\" não é um. Deixe em branco para gravar as chamadas sem "
                              "custo.")
            .arg(areaCode);
    }
    const QString tariffs = m_tariffs->text().trimmed();
    if (tariffs.isEmpty())
        return {};
    if (const QString problem = readableFileProblem(tariffs, QStringLiteral("A planilha"));
        !problem.isEmpty())
        return problem;
    try {
        // Parsed only for the Failure it may throw; the rows are not kept.
        readTariffFile(tariffs);
    } catch (const Failure &error) {
        return QStringLiteral("A planilha de tarifas não serve: %1").arg(error.message());
    }
    return {};
}

QString FirstSteps::usersProblem() const
{
    const QString users = m_users->text().trimmed();
    // Unlike the tariffs, the contents are not parsed here, only the path is checked.
    return users.isEmpty() ? QString() : readableFileProblem(users, QStringLiteral("A planilha"));
}
