#include "settings/appsettings.h"

#include "common/systemerror.h"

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

    // Addresses or ranges (address/prefix), comma-separated; a bad one is reported and left out.
    void peers(const QString &key, QList<QPair<QHostAddress, int>> &target)
    {
        const auto value = text(key);
        if (!value)
            return;
        for (const QString &entry : value->split(u',', Qt::SkipEmptyParts)) {
            const QString trimmed = entry.trimmed();
            const auto range = trimmed.contains(u'/')
                                   ? QHostAddress::parseSubnet(trimmed)
                                   : QPair<QHostAddress, int>(QHostAddress(trimmed),
                                                              QHostAddress(trimmed).protocol() ==
                                                                      QAbstractSocket::IPv6Protocol
                                                                  ? 128
                                                                  : 32);
            if (range.first.isNull()) {
                m_problems << QStringLiteral("Configuração inválida em %1: [Input] allowed: "
                                             "\"%2\" não é um endereço nem uma faixa "
                                             "(endereço/prefixo); ficou de fora.")
                                  .arg(m_path, trimmed);
            } else {
                target << range;
            }
        }
    }

    // "HH:MM-HH:MM", 24:00 allowed as an end.
    void hours(const QString &key, int &from, int &to)
    {
        const auto value = text(key);
        if (!value)
            return;
        static const QRegularExpression pattern(
            QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*-\\s*(\\d{1,2}):(\\d{2})\\s*$"));
        const QRegularExpressionMatch match = pattern.match(*value);
        const int start =
            match.hasMatch() ? match.captured(1).toInt() * 60 + match.captured(2).toInt() : -1;
        const int end =
            match.hasMatch() ? match.captured(3).toInt() * 60 + match.captured(4).toInt() : -1;
        if (start < 0 || start >= 24 * 60 || match.captured(2).toInt() > 59 || end > 24 * 60 ||
            match.captured(4).toInt() > 59 || start == end) {
            report(key, *value, QStringLiteral("00:00-24:00"));
            return;
        }
        from = start;
        to = end;
    }

    // "1-5", "1-5,7": days of the week, Monday 1.
    void weekdays(const QString &key, QList<int> &target)
    {
        const auto value = text(key);
        if (!value)
            return;
        QList<int> days;
        for (const QString &part : value->split(u',', Qt::SkipEmptyParts)) {
            const QStringList ends = part.trimmed().split(u'-');
            bool firstOk = false;
            bool lastOk = false;
            const int first = ends.front().trimmed().toInt(&firstOk);
            const int last = ends.back().trimmed().toInt(&lastOk);
            if (ends.size() > 2 || !firstOk || !lastOk || first < 1 || last > 7 || first > last) {
                report(key, *value, QStringLiteral("1-7"));
                return;
            }
            for (int day = first; day <= last; ++day) {
                if (!days.contains(day))
                    days << day;
            }
        }
        if (days.isEmpty()) {
            report(key, *value, QStringLiteral("1-7"));
            return;
        }
        target = days;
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

bool AlarmSettings::watches(const QDateTime &moment) const
{
    if (silenceMinutes <= 0 || !days.contains(moment.date().dayOfWeek()))
        return false;
    const int minute = moment.time().hour() * 60 + moment.time().minute();
    return fromMinute < toMinute ? minute >= fromMinute && minute < toMinute
                                 : minute >= fromMinute || minute < toMinute;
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

AppSettings loadSettings(const QString &filePath, const RegionalSettings &systemRegional,
                         bool mustExist)
{
    AppSettings settings;
    settings.filePath = filePath;
    settings.regional = systemRegional;
    settings.dataDirectory = defaultDataDirectory();
    settings.store.database = QDir(settings.dataDirectory).filePath(QStringLiteral("Mev.sqlite"));
    settings.station = QSysInfo::machineHostName();
    settings.monthlyFolder = QDir(settings.dataDirectory).filePath(QStringLiteral("relatorios"));
    settings.layoutDirectory = QDir(xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")))
                                   .filePath(QStringLiteral("bilhetador/layouts"));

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
    reader.number(QStringLiteral("Privacy/maskDigits"), 0, 20, settings.store.maskDigits);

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
    InputSettings &input = settings.input;
    reader.choice<InputSettings::Kind>(
        QStringLiteral("Input/kind"),
        {{QStringLiteral("serial"), InputSettings::Kind::Serial},
         {QStringLiteral("tcp-client"), InputSettings::Kind::TcpClient},
         {QStringLiteral("tcp-server"), InputSettings::Kind::TcpServer}},
        input.kind);
    NetworkSettings &network = input.network;
    network.role = input.kind == InputSettings::Kind::TcpServer ? NetworkSettings::Role::Server
                                                                : NetworkSettings::Role::Client;
    reader.word(QStringLiteral("Input/layout"), input.layout);
    reader.word(QStringLiteral("Input/host"), network.host);
    int tcpPort = network.port;
    reader.number(QStringLiteral("Input/port"), 1, 65535, tcpPort);
    network.port = quint16(tcpPort);
    reader.peers(QStringLiteral("Input/allowed"), network.allowed);
    if (const auto prompt = reader.text(QStringLiteral("Input/loginPrompt")))
        network.loginPrompt = *prompt;
    if (const auto prompt = reader.text(QStringLiteral("Input/passwordPrompt")))
        network.passwordPrompt = *prompt;
    reader.word(QStringLiteral("Input/user"), network.user);
    reader.word(QStringLiteral("Input/passwordFile"), network.passwordFile);

    AlarmSettings &alarm = settings.alarm;
    reader.number(QStringLiteral("Alarm/silenceMinutes"), 0, 7 * 24 * 60, alarm.silenceMinutes);
    reader.hours(QStringLiteral("Alarm/hours"), alarm.fromMinute, alarm.toMinute);
    reader.weekdays(QStringLiteral("Alarm/days"), alarm.days);
    reader.word(QStringLiteral("Alarm/command"), alarm.command);
    reader.word(QStringLiteral("Reports/monthlyFolder"), settings.monthlyFolder);
    reader.reportUnknownKeys();
    return settings;
}
