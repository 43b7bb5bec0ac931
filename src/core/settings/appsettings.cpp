#include "settings/appsettings.h"

#include "call/quotedtext.h"
#include "record/layoutfile.h"

#include "common/systemerror.h"
#include "settings/settingskeys.h"
#include "settings/settingsreader.h"

#include <optional>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStringDecoder>
#include <QSysInfo>
#include <QVariant>
#include <span>

namespace {

QString xdgDirectory(const char *variable, const QString &fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::home().filePath(fallbackUnderHome);
}

// Why the file cannot serve as a settings file, or nothing. QSettings takes almost any text as
// keys, so a file that is not INI text is refused here rather than read as every default.
std::optional<QString> unreadableBecause(const QString &path, bool mustExist)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        if (!mustExist)
            return std::nullopt;
        return QStringLiteral("O arquivo de configuração %1 não existe.").arg(path);
    }
    if (info.isDir())
        return QStringLiteral("%1 é uma pasta, não um arquivo de configuração.").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2.")
            .arg(path, systemReason(file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError() || text.contains(QChar(u'\0'))) {
        return QStringLiteral("O arquivo de configuração %1 não é texto: não pode ser lido.")
            .arg(path);
    }
    const QStringList lines = text.split(u'\n');
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QString line = lines[number].trimmed();
        const bool understood = line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#') ||
                                (line.startsWith(u'[') && line.endsWith(u']')) ||
                                line.contains(u'=');
        if (!understood) {
            return QStringLiteral("O arquivo de configuração %1 não pode ser lido: a linha %2 "
                                  "não é [grupo] nem chave=valor: %3.")
                .arg(path)
                .arg(number + 1)
                .arg(quotedText(line, 80));
        }
    }
    return std::nullopt;
}

} // namespace

bool withinHours(const QTime &time, int fromMinute, int toMinute)
{
    const int minute = time.hour() * 60 + time.minute();
    return fromMinute < toMinute ? minute >= fromMinute && minute < toMinute
                                 : minute >= fromMinute || minute < toMinute;
}

bool AlarmSettings::watches(const QDateTime &moment) const
{
    return silenceMinutes > 0 && days.contains(moment.date().dayOfWeek()) &&
           withinHours(moment.time(), fromMinute, toMinute);
}

QString AppSettings::journalDirectory() const
{
    return QDir(dataDirectory).filePath(QStringLiteral("journal"));
}

QString settingsFilePath(const QString &configOption)
{
    if (!configOption.isEmpty())
        return configOption;
    const QString fromEnvironment = qEnvironmentVariable("BILHETADOR_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")))
        .filePath(QStringLiteral("bilhetador/bilhetador.conf"));
}

QString defaultDataDirectory()
{
    return QDir(xdgDirectory("XDG_DATA_HOME", QStringLiteral(".local/share")))
        .filePath(QStringLiteral("bilhetador"));
}

QString defaultLayoutDirectory()
{
    return QDir(xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")))
        .filePath(QStringLiteral("bilhetador/layouts"));
}

AppSettings loadSettings(const QString &filePath, const RegionalSettings &systemRegional,
                         bool mustExist)
{
    AppSettings settings;
    settings.filePath = filePath;
    settings.regional = systemRegional;
    settings.dataDirectory = defaultDataDirectory();
    settings.store.database = QDir(settings.dataDirectory).filePath(QStringLiteral("Mev.sqlite"));
    settings.store.auditAnchor =
        QDir(settings.dataDirectory).filePath(QStringLiteral("auditoria.ancora"));
    settings.store.secretsKey =
        QDir(settings.dataDirectory).filePath(QStringLiteral("segredos.chave"));
    settings.station = QSysInfo::machineHostName();
    settings.monthlyFolder = QDir(settings.dataDirectory).filePath(QStringLiteral("relatorios"));
    settings.layoutDirectory = defaultLayoutDirectory();

    if (const auto reason = unreadableBecause(filePath, mustExist)) {
        settings.unreadable = *reason;
        return settings;
    }
    SettingsReader reader(filePath, settings.problems);
    if (reader.unreadable()) {
        settings.unreadable =
            QStringLiteral("O arquivo de configuração %1 não pode ser lido.").arg(filePath);
        return settings;
    }

    QSet<QString> known;
    for (const SettingsKey &key : settingsKeys()) {
        key.read(reader, key.path(), settings);
        known.insert(key.path());
    }
    reader.reportUnknownKeys(known);
    for (const QString &problem : settings.input.problems())
        settings.problems
            << QStringLiteral("Configuração inválida em %1: %2").arg(filePath, problem);
    return settings;
}
