#include "settings/settingsfile.h"

#include "common/failure.h"
#include "common/systemerror.h"
#include "settings/appsettings.h"

#include <algorithm>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

bool isComment(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

std::optional<QString> groupOf(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    if (trimmed.size() < 2 || !trimmed.startsWith(u'[') || !trimmed.endsWith(u']'))
        return std::nullopt;
    return trimmed.sliced(1, trimmed.size() - 2).trimmed().toString();
}

// The value as the settings reader will read it back: written plainly when it can be, else
// quoted with its backslashes and quotes escaped.
QString written(const QString &value)
{
    static const QString kSpecial = QStringLiteral("\"\\;#=,");
    const bool plain = value == value.trimmed() &&
                       std::none_of(value.begin(), value.end(),
                                    [](QChar c) { return kSpecial.contains(c) || c < u' '; });
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + u'"';
}

QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return value;
    QString plain;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == u'\\' && i + 2 < value.size())
            ++i;
        plain += value[i];
    }
    return plain;
}

} // namespace

SettingsFile::SettingsFile(QString path) : m_path(std::move(path)) {}

void SettingsFile::load()
{
    m_lines.clear();
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2")
                          .arg(m_path, systemReason(file.errorString())));
    }
    m_lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString &line : m_lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    while (!m_lines.isEmpty() && m_lines.constLast().isEmpty())
        m_lines.removeLast();
}

SettingsFile::Place SettingsFile::find(const QString &group, const QString &key) const
{
    Place place;
    QString current;
    for (qsizetype line = 0; line < m_lines.size(); ++line) {
        const QString &text = m_lines[line];
        if (const auto named = groupOf(text)) {
            current = *named;
            if (current.compare(group, Qt::CaseInsensitive) == 0 && place.groupLine < 0) {
                place.groupLine = line;
                place.groupEnd = line + 1;
            }
            continue;
        }
        if (isComment(text) || current.compare(group, Qt::CaseInsensitive) != 0 ||
            line < place.groupLine)
            continue;
        place.groupEnd = line + 1;
        const qsizetype equals = text.indexOf(u'=');
        if (equals > 0 && text.left(equals).trimmed() == key)
            place.keyLine = line;
    }
    return place;
}

std::optional<QString> SettingsFile::value(const QString &group, const QString &key) const
{
    const Place place = find(group, key);
    if (place.keyLine < 0)
        return std::nullopt;
    const QString &line = m_lines[place.keyLine];
    return unquoted(line.mid(line.indexOf(u'=') + 1));
}

void SettingsFile::setValue(const QString &group, const QString &key, const QString &value)
{
    // A line break would end the key's line and start a line of its own making.
    if (std::any_of(value.begin(), value.end(), [](QChar c) { return c == u'\n' || c == u'\r'; }))
        throw Failure(
            QStringLiteral("[%1] %2: um valor não pode ter quebra de linha.").arg(group, key));
    const Place place = find(group, key);
    if (value.isEmpty()) {
        if (place.keyLine >= 0)
            m_lines.removeAt(place.keyLine);
        return;
    }
    const QString line = key + u'=' + written(value);
    if (place.keyLine >= 0) {
        m_lines[place.keyLine] = line;
    } else if (place.groupLine >= 0) {
        m_lines.insert(place.groupEnd, line);
    } else {
        if (!m_lines.isEmpty())
            m_lines << QString();
        m_lines << u'[' + group + u']' << line;
    }
}

void SettingsFile::save() const
{
    saveAs(m_path);
}

void SettingsFile::saveAs(const QString &path) const
{
    QSaveFile file(path);
    // A file that is there keeps who may read it (a service may read it under another user).
    const QFileDevice::Permissions before = QFile::permissions(path); // none: a new file
    // Unbuffered, so that a full disk fails the write here rather than leave an empty file for
    // the commit to put in the settings' place.
    const QByteArray bytes = text().toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        (before != QFileDevice::Permissions() && !file.setPermissions(before)) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        throw Failure(QStringLiteral("Não foi possível gravar o arquivo de configuração %1: %2")
                          .arg(path, systemReason(file.errorString())));
    }
}

QStringList SettingsFile::problems() const
{
    QTemporaryDir folder;
    if (!folder.isValid())
        throw Failure(QStringLiteral("Não foi possível criar uma pasta temporária: %1")
                          .arg(systemReason(folder.errorString())));
    const QString copy = folder.filePath(QStringLiteral("bilhetador.conf"));
    saveAs(copy);
    const AppSettings read = loadSettings(copy, RegionalSettings(), true);
    QStringList found = read.problems;
    if (!read.unreadable.isEmpty())
        found << read.unreadable;
    for (QString &problem : found)
        problem.replace(copy, m_path);
    return found;
}
