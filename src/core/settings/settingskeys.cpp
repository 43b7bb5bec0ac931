#include "settings/settingskeys.h"

#include "settings/settingsreader.h"
#include "tariff/callclass.h"

#include <algorithm>
#include <QUrl>

namespace {

using Settings = AppSettings;
using Reader = SettingsReader;

QList<SettingsKey> makeKeys()
{
    const std::vector<std::pair<QString, bool>> booleans = {{QStringLiteral("false"), false},
                                                            {QStringLiteral("true"), true}};
    QList<SettingsKey> keys = {
        {QStringLiteral("Mev"), QStringLiteral("driver"), QStringLiteral("QSQLITE"),
         QStringLiteral("o banco de dados: QSQLITE (um arquivo) ou QPSQL (PostgreSQL)"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QString>(k,
                               {{QStringLiteral("QSQLITE"), QStringLiteral("QSQLITE")},
                                {QStringLiteral("QPSQL"), QStringLiteral("QPSQL")}},
                               s.store.driver);
             if (!s.store.isSqlite())
                 s.store.database = QStringLiteral("bilhetador");
         },
         QStringLiteral("Banco de dados")},
        {QStringLiteral("Mev"),
         QStringLiteral("database"),
         {},
         QStringLiteral("SQLite: o arquivo; PostgreSQL: o nome do banco"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.store.database); },
         QStringLiteral("Arquivo ou nome do banco"),
         ValueKind::File},
        {QStringLiteral("Mev"),
         QStringLiteral("host"),
         {},
         QStringLiteral("PostgreSQL: o servidor"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.store.host); },
         QStringLiteral("Servidor PostgreSQL")},
        {QStringLiteral("Mev"),
         QStringLiteral("port"),
         {},
         QStringLiteral("PostgreSQL: a porta"),
         [](Reader &r, const QString &k, Settings &s) { r.number(k, 1, 65535, s.store.port); },
         QStringLiteral("Porta do PostgreSQL")},
        {QStringLiteral("Mev"),
         QStringLiteral("user"),
         {},
         QStringLiteral("PostgreSQL: o usuário"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.store.user); },
         QStringLiteral("Usuário do PostgreSQL")},
        {QStringLiteral("Mev"), QStringLiteral("minFreeMB"), QStringLiteral("200"),
         QStringLiteral("avisa quando o disco da pasta de dados tem menos espaço livre (MB)"),
         [](Reader &r, const QString &k, Settings &s) {
             r.number(k, 0, 1'000'000, s.minimumFreeMB);
         },
         QStringLiteral("Espaço livre mínimo (MB)")},
        {QStringLiteral("Tariff"), QStringLiteral("exitPrefix"), QStringLiteral("0"),
         QStringLiteral(
             "os dígitos de saída da central, como ela os imprime (vazio se não imprime)"),
         [](Reader &r, const QString &k, Settings &s) {
             r.digits(k, 0, 4, s.store.pricing.plan.exitPrefix);
         },
         QStringLiteral("Dígitos de saída")},
        {QStringLiteral("Tariff"),
         QStringLiteral("areaCode"),
         {},
         QStringLiteral(
             "o código de área (DDD) do local, dois dígitos; sem ele as chamadas não têm custo"),
         [](Reader &r, const QString &k, Settings &s) {
             r.digits(k, 2, 2, s.store.pricing.plan.areaCode);
         },
         QStringLiteral("Código de área (DDD)")},
        {QStringLiteral("Tariff"),
         QStringLiteral("outgoingTypes"),
         {},
         QStringLiteral("os valores de Tipo_Chamada das chamadas de saída, separados por vírgula "
                        "(vazio: todas têm custo)"),
         [](Reader &r, const QString &k, Settings &s) {
             if (const auto types = r.text(k)) {
                 for (const QString &type : types->split(u',', Qt::SkipEmptyParts))
                     s.store.pricing.outgoingTypes << type.trimmed();
             }
         },
         QStringLiteral("Tipos de chamada de saída")},
        {QStringLiteral("Tariff"), QStringLiteral("freeBelowSeconds"), QStringLiteral("3"),
         QStringLiteral("chamadas mais curtas que isto (segundos) não custam nada"),
         [](Reader &r, const QString &k, Settings &s) {
             r.number(k, 0, 3600, s.store.pricing.freeBelowSeconds);
         },
         QStringLiteral("Grátis abaixo de (segundos)")},
        {QStringLiteral("Calls"), QStringLiteral("callbackHours"), QStringLiteral("24"),
         QStringLiteral("uma chamada perdida é retornada quando o mesmo número é chamado, ou "
                        "chama e é atendido, em até tantas horas"),
         [](Reader &r, const QString &k, Settings &s) {
             r.number(k, 1, 720, s.store.callbackHours);
         },
         QStringLiteral("Retornada em até (horas)")},
        {QStringLiteral("Privacy"), QStringLiteral("maskDigits"), QStringLiteral("0"),
         QStringLiteral("quantos últimos dígitos do número discado a consulta, as exportações e os "
                        "relatórios escondem"),
         [](Reader &r, const QString &k, Settings &s) { r.number(k, 0, 20, s.store.maskDigits); },
         QStringLiteral("Dígitos escondidos")},
        {QStringLiteral("Privacy"), QStringLiteral("keepMonths"), QStringLiteral("0"),
         QStringLiteral("meses inteiros de chamadas guardados; --monthly-reports arquiva e apaga "
                        "os mais antigos (0: para sempre)"),
         [](Reader &r, const QString &k, Settings &s) { r.number(k, 0, 1200, s.keepMonths); },
         QStringLiteral("Meses guardados")},
        {QStringLiteral("ComPort"), QStringLiteral("port"), QStringLiteral("ttyS0"),
         QStringLiteral("a porta serial"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.serial.port); },
         QStringLiteral("Porta serial")},
        {QStringLiteral("ComPort"), QStringLiteral("baudRate"), QStringLiteral("9600"),
         QStringLiteral("a velocidade da linha"),
         [](Reader &r, const QString &k, Settings &s) {
             r.number(k, 1, 4'000'000, s.input.serial.baudRate);
         },
         QStringLiteral("Velocidade")},
        {QStringLiteral("ComPort"), QStringLiteral("dataBits"), QStringLiteral("8"),
         QStringLiteral("bits de dados"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QSerialPort::DataBits>(k, kDataBitsSpellings, s.input.serial.dataBits);
         },
         QStringLiteral("Bits de dados")},
        {QStringLiteral("ComPort"), QStringLiteral("stopBits"), QStringLiteral("1"),
         QStringLiteral("bits de parada"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QSerialPort::StopBits>(k, kStopBitsSpellings, s.input.serial.stopBits);
         },
         QStringLiteral("Bits de parada")},
        {QStringLiteral("ComPort"), QStringLiteral("parity"), QStringLiteral("none"),
         QStringLiteral("paridade: none, odd, even, mark ou space"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QSerialPort::Parity>(k, kParitySpellings, s.input.serial.parity);
         },
         QStringLiteral("Paridade")},
        {QStringLiteral("ComPort"), QStringLiteral("flowControl"), QStringLiteral("hardware"),
         QStringLiteral("controle de fluxo: none, hardware ou software"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<QSerialPort::FlowControl>(k, kFlowControlSpellings,
                                                s.input.serial.flowControl);
         },
         QStringLiteral("Controle de fluxo")},
        {QStringLiteral("ComPort"),
         QStringLiteral("station"),
         {},
         QStringLiteral(
             "o nome com que as chamadas deste PC são marcadas (padrão: o nome da máquina)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.station); },
         QStringLiteral("Nome da estação")},
        {QStringLiteral("ComPort"), QStringLiteral("openAtStart"), QStringLiteral("false"),
         QStringLiteral("abrir a porta quando o programa começa"),
         [booleans](Reader &r, const QString &k, Settings &s) {
             r.choice<bool>(k, booleans, s.openAtStart);
         },
         QStringLiteral("Abrir a porta ao começar")},
        {QStringLiteral("Regional"),
         QStringLiteral("shortDateFormat"),
         {},
         QStringLiteral("o formato de data curta, no lugar do sistema"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.regional.shortDateFormat); },
         QStringLiteral("Formato de data curta")},
        {QStringLiteral("Regional"),
         QStringLiteral("dateSeparator"),
         {},
         QStringLiteral("o separador de data, no lugar do sistema"),
         [](Reader &r, const QString &k, Settings &s) { r.character(k, s.regional.dateSeparator); },
         QStringLiteral("Separador de data")},
        {QStringLiteral("Regional"),
         QStringLiteral("timeSeparator"),
         {},
         QStringLiteral("o separador de hora, no lugar do sistema"),
         [](Reader &r, const QString &k, Settings &s) { r.character(k, s.regional.timeSeparator); },
         QStringLiteral("Separador de hora")},
        {QStringLiteral("Regional"),
         QStringLiteral("longTimeFormat"),
         {},
         QStringLiteral("o formato de hora longa, no lugar do sistema"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.regional.longTimeFormat); },
         QStringLiteral("Formato de hora longa")},
        {QStringLiteral("Input"), QStringLiteral("kind"), QStringLiteral("serial"),
         QStringLiteral("de onde vêm os bilhetes: serial, tcp-client, tcp-server ou folder"),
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
         },
         QStringLiteral("Origem dos bilhetes")},
        {QStringLiteral("Input"), QStringLiteral("layout"), QStringLiteral("padrao"),
         QStringLiteral("o leiaute dos bilhetes (bilhetador --list-layouts)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.layout); },
         QStringLiteral("Leiaute dos bilhetes")},
        {QStringLiteral("Input"),
         QStringLiteral("dateOrder"),
         {},
         QStringLiteral("day-month ou month-day, a ordem em que a central imprime as datas "
                        "(vazio: a do leiaute)"),
         [](Reader &r, const QString &k, Settings &s) {
             r.choice<DateOrder>(k,
                                 {{QStringLiteral("day-month"), DateOrder::DayMonth},
                                  {QStringLiteral("month-day"), DateOrder::MonthDay}},
                                 s.input.dateOrder);
         },
         QStringLiteral("Ordem das datas")},
        {QStringLiteral("Input"),
         QStringLiteral("host"),
         {},
         QStringLiteral("o endereço da central, ou o endereço onde escutar"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.network.host); },
         QStringLiteral("Endereço")},
        {QStringLiteral("Input"),
         QStringLiteral("port"),
         {},
         QStringLiteral("a porta TCP"),
         [](Reader &r, const QString &k, Settings &s) {
             int port = s.input.network.port;
             r.number(k, 1, 65535, port);
             s.input.network.port = quint16(port);
         },
         QStringLiteral("Porta TCP")},
        {QStringLiteral("Input"),
         QStringLiteral("allowed"),
         {},
         QStringLiteral("quem o servidor TCP deixa entrar: endereços ou faixas separados por "
                        "vírgula (padrão: só esta máquina)"),
         [](Reader &r, const QString &k, Settings &s) { r.peers(k, s.input.network.allowed); },
         QStringLiteral("Quem pode entrar")},
        {QStringLiteral("Input"),
         QStringLiteral("loginPrompt"),
         {},
         QStringLiteral("o pedido de usuário da central"),
         [](Reader &r, const QString &k, Settings &s) {
             if (const auto prompt = r.text(k))
                 s.input.network.loginPrompt = *prompt;
         },
         QStringLiteral("Pedido de usuário")},
        {QStringLiteral("Input"), QStringLiteral("passwordPrompt"), QStringLiteral("Password:"),
         QStringLiteral("o pedido de senha da central"),
         [](Reader &r, const QString &k, Settings &s) {
             if (const auto prompt = r.text(k))
                 s.input.network.passwordPrompt = *prompt;
         },
         QStringLiteral("Pedido de senha")},
        {QStringLiteral("Input"),
         QStringLiteral("user"),
         {},
         QStringLiteral("o usuário com que o cliente entra"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.network.user); },
         QStringLiteral("Usuário na central")},
        {QStringLiteral("Input"),
         QStringLiteral("passwordFile"),
         {},
         QStringLiteral("o arquivo de onde a senha é lida (só o dono pode lê-lo)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.network.passwordFile); },
         QStringLiteral("Arquivo da senha"),
         ValueKind::PasswordFile},
        {QStringLiteral("Input"),
         QStringLiteral("folder"),
         {},
         QStringLiteral(
             "folder: a pasta onde a central ou o seu servidor grava os arquivos de bilhetes"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.folder.folder); },
         QStringLiteral("Pasta dos arquivos"),
         ValueKind::Folder},
        {QStringLiteral("Input"), QStringLiteral("pattern"), QStringLiteral("*"),
         QStringLiteral("folder: quais arquivos ler, como cdr_* ou *.log"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.input.folder.pattern); },
         QStringLiteral("Arquivos lidos")},
    };
    keys += webSettingsKeys();
    keys += directorySettingsKeys();
    keys += alertSettingsKeys();
    return keys;
}

} // namespace

const QList<SettingsKey> &settingsKeys()
{
    static const QList<SettingsKey> keys = makeKeys();
    return keys;
}
