#include "settings/appsettings.h"

#include "common/systemerror.h"

#include <optional>

#include <QDir>
#include <QFileInfo>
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

class SettingsReader
{
public:
    SettingsReader(const QString &path, QStringList &problems)
        : m_settings(path, QSettings::IniFormat), m_path(path), m_problems(problems)
    {
    }

    std::optional<QString> text(const QString &key)
    {
        m_known << key;
        if (!m_settings.contains(key))
            return std::nullopt;
        const QVariant value = m_settings.value(key);
        // An unquoted comma makes QSettings read a list.
        if (value.metaType().id() == QMetaType::QStringList)
            return value.toStringList().join(u',');
        return value.toString();
    }

    template <typename T>
    void choice(const QString &key, std::span<const Spelling<T>> spellings, T &target)
    {
        std::vector<std::pair<QString, T>> accepted;
        for (const Spelling<T> &spelling : spellings)
            accepted.emplace_back(spelling.fileSpelling(), spelling.value);
        choice(key, accepted, target);
    }

    // Looks the value up in a table of accepted spellings; a bad one is reported.
    template <typename T>
    void choice(const QString &key, const std::vector<std::pair<QString, T>> &accepted, T &target)
    {
        const auto value = text(key);
        if (!value)
            return;
        for (const auto &[spelling, meaning] : accepted) {
            if (value->compare(spelling, Qt::CaseInsensitive) == 0) {
                target = meaning;
                return;
            }
        }
        QString fallback;
        for (const auto &[spelling, meaning] : accepted) {
            if (meaning == target) {
                fallback = spelling;
                break;
            }
        }
        report(key, *value, fallback);
    }

    void number(const QString &key, int minimum, int maximum, int &target)
    {
        const auto value = text(key);
        if (!value)
            return;
        bool ok = false;
        const int parsed = value->trimmed().toInt(&ok);
        if (ok && parsed >= minimum && parsed <= maximum)
            target = parsed;
        else
            report(key, *value, QString::number(target));
    }

    void word(const QString &key, QString &target)
    {
        const auto value = text(key);
        if (!value)
            return;
        if (value->trimmed().isEmpty())
            report(key, *value, target);
        else
            target = value->trimmed();
    }

    // Only digits, from `least` to `most` of them (none when least is 0).
    void digits(const QString &key, int least, int most, QString &target)
    {
        const auto value = text(key);
        if (!value)
            return;
        const QString trimmed = value->trimmed();
        const bool allDigits = std::all_of(trimmed.begin(), trimmed.end(),
                                           [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (allDigits && trimmed.size() >= least && trimmed.size() <= most)
            target = trimmed;
        else
            report(key, *value, target);
    }

    void character(const QString &key, QChar &target)
    {
        const auto value = text(key);
        if (!value)
            return;
        if (value->size() == 1)
            target = value->front();
        else
            report(key, *value, QString(target));
    }

    void report(const QString &key, const QString &value, const QString &fallback)
    {
        const qsizetype slash = key.indexOf(u'/');
        m_problems << QStringLiteral("Configuração inválida em %1: [%2] %3 = \"%4\"; "
                                     "usado o padrão \"%5\".")
                          .arg(m_path, key.left(slash), key.mid(slash + 1), value, fallback);
    }

    // Every key of the file that nothing asked for: a typing error, or a key that does not
    // belong there (a password, say).
    void reportUnknownKeys()
    {
        for (const QString &key : m_settings.allKeys()) {
            if (m_known.contains(key))
                continue;
            const qsizetype slash = key.indexOf(u'/');
            m_problems << QStringLiteral("Chave desconhecida em %1: [%2] %3; ela foi ignorada.")
                              .arg(m_path, slash < 0 ? QStringLiteral("General") : key.left(slash),
                                   key.mid(slash + 1));
        }
    }

    bool unreadable() const { return m_settings.status() != QSettings::NoError; }

private:
    QSettings m_settings;
    QString m_path;
    QStringList &m_problems;
    QSet<QString> m_known;
};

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
                                  "não é [grupo] nem chave=valor: \"%3\".")
                .arg(path)
                .arg(number + 1)
                .arg(line.left(80));
        }
    }
    return std::nullopt;
}

} // namespace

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

AppSettings loadSettings(const QString &filePath, const RegionalSettings &systemRegional,
                         bool mustExist)
{
    AppSettings settings;
    settings.filePath = filePath;
    settings.regional = systemRegional;
    settings.dataDirectory = defaultDataDirectory();
    settings.store.database = QDir(settings.dataDirectory).filePath(QStringLiteral("Mev.sqlite"));
    settings.station = QSysInfo::machineHostName();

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

    reader.choice<QString>(QStringLiteral("Mev/driver"),
                           {{QStringLiteral("QSQLITE"), QStringLiteral("QSQLITE")},
                            {QStringLiteral("QPSQL"), QStringLiteral("QPSQL")}},
                           settings.store.driver);
    if (!settings.store.isSqlite())
        settings.store.database = QStringLiteral("bilhetador");
    reader.word(QStringLiteral("Mev/database"), settings.store.database);
    reader.word(QStringLiteral("Mev/host"), settings.store.host);
    reader.number(QStringLiteral("Mev/port"), 1, 65535, settings.store.port);
    reader.word(QStringLiteral("Mev/user"), settings.store.user);
    reader.number(QStringLiteral("Mev/minFreeMB"), 0, 1'000'000, settings.minimumFreeMB);

    TariffSettings &pricing = settings.store.pricing;
    reader.digits(QStringLiteral("Tariff/exitPrefix"), 0, 4, pricing.plan.exitPrefix);
    reader.digits(QStringLiteral("Tariff/areaCode"), 2, 2, pricing.plan.areaCode);
    if (const auto types = reader.text(QStringLiteral("Tariff/outgoingTypes"))) {
        for (const QString &type : types->split(u',', Qt::SkipEmptyParts))
            pricing.outgoingTypes << type.trimmed();
    }
    reader.number(QStringLiteral("Tariff/freeBelowSeconds"), 0, 3600, pricing.freeBelowSeconds);

    PortSettings &port = settings.port;
    reader.word(QStringLiteral("ComPort/port"), port.port);
    reader.number(QStringLiteral("ComPort/baudRate"), 1, 4'000'000, port.baudRate);
    reader.choice<QSerialPort::DataBits>(QStringLiteral("ComPort/dataBits"), kDataBitsSpellings,
                                         port.dataBits);
    reader.choice<QSerialPort::StopBits>(QStringLiteral("ComPort/stopBits"), kStopBitsSpellings,
                                         port.stopBits);
    reader.choice<QSerialPort::Parity>(QStringLiteral("ComPort/parity"), kParitySpellings,
                                       port.parity);
    reader.choice<QSerialPort::FlowControl>(QStringLiteral("ComPort/flowControl"),
                                            kFlowControlSpellings, port.flowControl);
    reader.word(QStringLiteral("ComPort/station"), settings.station);
    reader.choice<bool>(QStringLiteral("ComPort/openAtStart"),
                        {{QStringLiteral("false"), false}, {QStringLiteral("true"), true}},
                        settings.openAtStart);

    RegionalSettings &regional = settings.regional;
    reader.word(QStringLiteral("Regional/shortDateFormat"), regional.shortDateFormat);
    reader.character(QStringLiteral("Regional/dateSeparator"), regional.dateSeparator);
    reader.character(QStringLiteral("Regional/timeSeparator"), regional.timeSeparator);
    reader.word(QStringLiteral("Regional/longTimeFormat"), regional.longTimeFormat);
    reader.reportUnknownKeys();
    return settings;
}
