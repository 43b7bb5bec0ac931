#include "record/layoutfile.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "common/systemerror.h"
#include "record/layoutparser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The layouts of widely used exchanges, compiled in: each file cites the maker's description of
// the record.
const QString kBuiltInFolder = QStringLiteral(":/bilhetador/layouts");

QString readLayoutText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler o leiaute %1: %2.")
                          .arg(path, systemReason(file.errorString())));
    }
    // A layout is a page of text; a record sample given in its place is not read whole.
    constexpr qint64 kLongestLayout = 1024 * 1024;
    if (file.size() > kLongestLayout) {
        throw Failure(QStringLiteral("O leiaute %1 tem %2 bytes: não é um leiaute (um leiaute tem "
                                     "poucos kB).")
                          .arg(path)
                          .arg(file.size()));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(file.readAll());
    if (utf8.hasError() || text.contains(QChar(u'\0')))
        throw Failure(QStringLiteral("O leiaute %1 não é texto.").arg(path));
    return text;
}

} // namespace

// A static library's resources are linked in only when something names them.
static QString builtInFolder()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(layouts);
        return true;
    }();
    Q_UNUSED(registered);
    return kBuiltInFolder;
}

RecordLayout parseLayout(const QString &text, const QString &name, const QString &origin)
{
    return LayoutParser(name, origin).parse(text);
}

namespace {

bool isPlainLayoutName(const QString &name)
{
    static const QRegularExpression plainName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]{1,100}")));
    return plainName.match(name).hasMatch() && !name.startsWith(u'.');
}

} // namespace

QStringList builtInLayoutNames()
{
    QStringList names;
    for (const QString &file : QDir(builtInFolder()).entryList({QStringLiteral("*.conf")}))
        names << QFileInfo(file).completeBaseName();
    // By name, not file name: "panasonic-smdr" before "panasonic-smdr-b".
    names.sort();
    return QStringList{kClassicLayoutName} + names;
}

QStringList installedLayoutNames(const QString &directory)
{
    QStringList names = builtInLayoutNames();
    QStringList own;
    for (const QFileInfo &file :
         QDir(directory).entryInfoList({QStringLiteral("*.conf")}, QDir::Files | QDir::Readable)) {
        const QString name = file.completeBaseName();
        if (isPlainLayoutName(name) && !names.contains(name))
            own << name;
    }
    own.sort();
    return names + own;
}

namespace {

std::optional<RecordLayout> builtInLayout(const QString &name)
{
    const QString path = QDir(builtInFolder()).filePath(name + QStringLiteral(".conf"));
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return parseLayout(readLayoutText(path), name, QStringLiteral("embutido ") + name);
}

} // namespace

QList<RecordLayout> builtInLayouts()
{
    QList<RecordLayout> layouts{RecordLayout::classic()};
    for (const QString &name : builtInLayoutNames().mid(1))
        layouts << *builtInLayout(name);
    return layouts;
}

RecordLayout loadLayout(const QString &name, const QString &directory)
{
    if (name.contains(u'/')) {
        const QFileInfo info(name);
        return parseLayout(readLayoutText(name), info.completeBaseName(), name);
    }
    // The name becomes a file name, and is quoted whole in the message when there is none.
    if (!isPlainLayoutName(name)) {
        throw Failure(QStringLiteral("Nome de leiaute inválido: %1 (letras, algarismos, "
                                     "'-', '_' e '.', até 100; ou o caminho de um arquivo).")
                          .arg(quotedText(name)));
    }
    const QString path = QDir(directory).filePath(name + QStringLiteral(".conf"));
    if (QFileInfo::exists(path))
        return parseLayout(readLayoutText(path), name, path);
    if (name == kClassicLayoutName)
        return RecordLayout::classic();
    if (auto builtIn = builtInLayout(name))
        return std::move(*builtIn);
    throw Failure(
        QStringLiteral("O leiaute %1 não existe: não há %2 e os leiautes embutidos "
                       "são %3.")
            .arg(quotedText(name), path, builtInLayoutNames().join(QStringLiteral(", "))));
}
