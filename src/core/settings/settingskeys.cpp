#include "settings/settingskeys.h"

#include "settings/settingsreader.h"

namespace {

using Settings = AppSettings;
using Reader = SettingsReader;

QList<SettingsKey> makeKeys()
{
    const std::vector<std::pair<QString, bool>> booleans = {{QStringLiteral("false"), false},
                                                            {QStringLiteral("true"), true}};
    return {
        {QStringLiteral("Mev"), QStringLiteral("driver"), QStringLiteral("QSQLITE"),
         QStringLiteral("the store's engine: QSQLITE or QPSQL"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QString>(k,
                               {{QStringLiteral("QSQLITE"), QStringLiteral("QSQLITE")},
                                {QStringLiteral("QPSQL"), QStringLiteral("QPSQL")}},
                               s.store.driver);
             if (!s.store.isSqlite())
                 s.store.database = QStringLiteral("bilhetador");
         }},
        {QStringLiteral("Mev"),
         QStringLiteral("database"),
         {},
         QStringLiteral("SQLite: the file; PostgreSQL: the database name"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.store.database); }},
        {QStringLiteral("Mev"),
         QStringLiteral("host"),
         {},
         QStringLiteral("PostgreSQL's host"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.store.host); }},
        {QStringLiteral("Mev"),
         QStringLiteral("port"),
         {},
         QStringLiteral("PostgreSQL's port"),
         [](Reader &r, const QString &k, Settings &s) { r.number(k, 1, 65535, s.store.port); }},
        {QStringLiteral("Mev"),
         QStringLiteral("user"),
         {},
         QStringLiteral("PostgreSQL's user"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.store.user); }},
        {QStringLiteral("Mev"), QStringLiteral("minFreeMB"), QStringLiteral("200"),
         QStringLiteral("warn when the data folder's disk has less free space"),
         [](Reader &r, const QString &k, Settings &s) {
             r.number(k, 0, 1'000'000, s.minimumFreeMB);
         }},
        {QStringLiteral("Tariff"), QStringLiteral("exitPrefix"), QStringLiteral("0"),
         QStringLiteral("the exchange's exit digits as it prints them"),
         [](Reader &r, const QString &k, Settings &s) {
             r.digits(k, 0, 4, s.store.pricing.plan.exitPrefix);
         }},
        {QStringLiteral("Tariff"),
         QStringLiteral("areaCode"),
         {},
         QStringLiteral("the site's two-digit area code"),
         [](Reader &r, const QString &k, Settings &s) {
             r.digits(k, 2, 2, s.store.pricing.plan.areaCode);
         }},
        {QStringLiteral("Tariff"),
         QStringLiteral("outgoingTypes"),
         {},
         QStringLiteral("the Tipo_Chamada values of outgoing calls, comma-separated"),
         [](Reader &r, const QString &k, Settings &s) {
             if (const auto types = r.text(k)) {
                 for (const QString &type : types->split(u',', Qt::SkipEmptyParts))
                     s.store.pricing.outgoingTypes << type.trimmed();
             }
         }},
        {QStringLiteral("Tariff"), QStringLiteral("freeBelowSeconds"), QStringLiteral("3"),
         QStringLiteral("calls shorter than this cost nothing"),
         [](Reader &r, const QString &k, Settings &s) {
             r.number(k, 0, 3600, s.store.pricing.freeBelowSeconds);
         }},
        {QStringLiteral("Privacy"), QStringLiteral("maskDigits"), QStringLiteral("0"),
         QStringLiteral("the last digits of a dialled number reports and exports hide"),
         [](Reader &r, const QString &k, Settings &s) { r.number(k, 0, 20, s.store.maskDigits); }},
        {QStringLiteral("Privacy"), QStringLiteral("keepMonths"), QStringLiteral("0"),
         QStringLiteral("months of calls kept; --monthly-reports archives and deletes older ones "
                        "(0: kept forever)"),
         [](Reader &r, const QString &k, Settings &s) { r.number(k, 0, 1200, s.keepMonths); }},
        {QStringLiteral("ComPort"), QStringLiteral("port"), QStringLiteral("ttyS0"),
         QStringLiteral("the serial port"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.port.port); }},
        {QStringLiteral("ComPort"), QStringLiteral("baudRate"), QStringLiteral("9600"),
         QStringLiteral("the line's speed"),
         [](Reader &r, const QString &k, Settings &s) {
             r.number(k, 1, 4'000'000, s.port.baudRate);
         }},
        {QStringLiteral("ComPort"), QStringLiteral("dataBits"), QStringLiteral("8"),
         QStringLiteral("data bits"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QSerialPort::DataBits>(k, kDataBitsSpellings, s.port.dataBits);
         }},
        {QStringLiteral("ComPort"), QStringLiteral("stopBits"), QStringLiteral("1"),
         QStringLiteral("stop bits"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QSerialPort::StopBits>(k, kStopBitsSpellings, s.port.stopBits);
         }},
        {QStringLiteral("ComPort"), QStringLiteral("parity"), QStringLiteral("none"),
         QStringLiteral("parity"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QSerialPort::Parity>(k, kParitySpellings, s.port.parity);
         }},
        {QStringLiteral("ComPort"), QStringLiteral("flowControl"), QStringLiteral("hardware"),
         QStringLiteral("flow control"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QSerialPort::FlowControl>(k, kFlowControlSpellings, s.port.flowControl);
         }},
        {QStringLiteral("ComPort"),
         QStringLiteral("station"),
         {},
         QStringLiteral("the name this PC's calls are marked with (default: the host name)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.station); }},
        {QStringLiteral("ComPort"), QStringLiteral("openAtStart"), QStringLiteral("false"),
         QStringLiteral("open the port when the program starts"),
         [booleans](Reader &r, const QString &k, Settings &s) {
             r.choice<bool>(k, booleans, s.openAtStart);
         }},
        {QStringLiteral("Regional"),
         QStringLiteral("shortDateFormat"),
         {},
         QStringLiteral("overrides the system's short date format"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.regional.shortDateFormat); }},
        {QStringLiteral("Regional"),
         QStringLiteral("dateSeparator"),
         {},
         QStringLiteral("overrides the system's date separator"),
         [](Reader &r, const QString &k, Settings &s) {
             r.character(k, s.regional.dateSeparator);
         }},
        {QStringLiteral("Regional"),
         QStringLiteral("timeSeparator"),
         {},
         QStringLiteral("overrides the system's time separator"),
         [](Reader &r, const QString &k, Settings &s) {
             r.character(k, s.regional.timeSeparator);
         }},
        {QStringLiteral("Regional"),
         QStringLiteral("longTimeFormat"),
         {},
         QStringLiteral("overrides the system's long time format"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.regional.longTimeFormat); }},
        {QStringLiteral("Input"), QStringLiteral("kind"), QStringLiteral("serial"),
         QStringLiteral("serial, tcp-client, tcp-server or folder"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<InputSettings::Kind>(
                 k,
                 {{QStringLiteral("serial"), InputSettings::Kind::Serial},
                  {QStringLiteral("tcp-client"), InputSettings::Kind::TcpClient},
                  {QStringLiteral("tcp-server"), InputSettings::Kind::TcpServer},
                  {QStringLiteral("folder"), InputSettings::Kind::Folder}},
                 s.input.kind);
             s.input.network.role = s.input.kind == InputSettings::Kind::TcpServer
                                        ? NetworkSettings::Role::Server
                                        : NetworkSettings::Role::Client;
         }},
        {QStringLiteral("Input"), QStringLiteral("layout"), QStringLiteral("padrao"),
         QStringLiteral("the record layout"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.layout); }},
        {QStringLiteral("Input"),
         QStringLiteral("dateOrder"),
         {},
         QStringLiteral("day-month or month-day, as the exchange's country setting prints "
                        "dates; empty: as the layout says"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<DateOrder>(k,
                                 {{QStringLiteral("day-month"), DateOrder::DayMonth},
                                  {QStringLiteral("month-day"), DateOrder::MonthDay}},
                                 s.input.dateOrder);
         }},
        {QStringLiteral("Input"),
         QStringLiteral("host"),
         {},
         QStringLiteral("the exchange's address, or the one to listen on"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.network.host); }},
        {QStringLiteral("Input"),
         QStringLiteral("port"),
         {},
         QStringLiteral("the TCP port"),
         [](Reader &r, const QString &k, Settings &s) {
             int port = s.input.network.port;
             r.number(k, 1, 65535, port);
             s.input.network.port = quint16(port);
         }},
        {QStringLiteral("Input"),
         QStringLiteral("allowed"),
         {},
         QStringLiteral("the peers a TCP server lets in (default: loopback only)"),
         [](Reader &r, const QString &k, Settings &s) { r.peers(k, s.input.network.allowed); }},
        {QStringLiteral("Input"),
         QStringLiteral("loginPrompt"),
         {},
         QStringLiteral("the exchange's prompt for the user"),
         [](Reader &r, const QString &k, Settings &s) {
             if (const auto prompt = r.text(k))
                 s.input.network.loginPrompt = *prompt;
         }},
        {QStringLiteral("Input"), QStringLiteral("passwordPrompt"), QStringLiteral("Password:"),
         QStringLiteral("the exchange's prompt for the password"),
         [](Reader &r, const QString &k, Settings &s) {
             if (const auto prompt = r.text(k))
                 s.input.network.passwordPrompt = *prompt;
         }},
        {QStringLiteral("Input"),
         QStringLiteral("user"),
         {},
         QStringLiteral("the user a client logs in as"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.network.user); }},
        {QStringLiteral("Input"),
         QStringLiteral("passwordFile"),
         {},
         QStringLiteral("the file the login's password is read from"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.network.passwordFile); }},
        {QStringLiteral("Input"),
         QStringLiteral("folder"),
         {},
         QStringLiteral("folder: where the exchange or its billing server writes call records"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.folder.folder); }},
        {QStringLiteral("Input"), QStringLiteral("pattern"), QStringLiteral("*"),
         QStringLiteral("folder: which of its files to read, as a shell pattern"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.folder.pattern); }},
        {QStringLiteral("Alarm"), QStringLiteral("silenceMinutes"), QStringLiteral("0"),
         QStringLiteral("say so when nothing arrives for that long (0: off)"),
         [](Reader &r, const QString &k, Settings &s) {
             r.number(k, 0, 7 * 24 * 60, s.alarm.silenceMinutes);
         }},
        {QStringLiteral("Alarm"), QStringLiteral("hours"), QStringLiteral("00:00-24:00"),
         QStringLiteral("the hours watched"),
         [](Reader &r, const QString &k, Settings &s) {
             r.hours(k, s.alarm.fromMinute, s.alarm.toMinute);
         }},
        {QStringLiteral("Alarm"), QStringLiteral("days"), QStringLiteral("1-7"),
         QStringLiteral("the days watched, Monday 1"),
         [](Reader &r, const QString &k, Settings &s) { r.weekdays(k, s.alarm.days); }},
        {QStringLiteral("Alarm"),
         QStringLiteral("command"),
         {},
         QStringLiteral("a program run with the message as its one argument"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.alarm.command); }},
        {QStringLiteral("Reports"),
         QStringLiteral("monthlyFolder"),
         {},
         QStringLiteral("where --monthly-reports writes"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.monthlyFolder); }},
    };
}

} // namespace

const QList<SettingsKey> &settingsKeys()
{
    static const QList<SettingsKey> keys = makeKeys();
    return keys;
}
