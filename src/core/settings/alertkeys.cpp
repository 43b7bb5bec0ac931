/*
 * Builds the table of settings for the alarm, the monthly reports, mail, webhooks and the fraud
 * watch. An entry joins a group and key name to its default as text, a description, a function
 * that reads the value, and a label, with a value kind where the plain one does not fit. The
 * function asks the reader for a value and writes it into the one AppSettings that the entries
 * share. Where a value needs a check of its own, it goes into a local first and reaches the
 * settings only once accepted. The order of entries matters: the mail security entry looks at the
 * host that an earlier entry stored.
 */
#include "settings/settingskeys.h"

#include "settings/settingsreader.h"
#include "tariff/callclass.h"

#include <algorithm>
#include <QUrl>

namespace {

using Settings = AppSettings;
using Reader = SettingsReader;

} // namespace

// The default text of an entry and the initializer of the member it fills are written separately,
// so a changed default has to change in both places: the SMTP port is "587" here and 587 in
// MailSettings.
QList<SettingsKey> alertSettingsKeys()
{
    // Keep [Mail] host ahead of [Mail] security. loadSettings runs the read functions one after
    // another in list order, and with the two swapped, security would be judged against a host not
    // read yet.
    return {
        {QStringLiteral("Alarm"), QStringLiteral("silenceMinutes"), QStringLiteral("0"),
         QStringLiteral("avisar quando nada chega por tantos minutos (0: desligado)"),
         [](Reader &r, const QString &k, Settings &s) {
             // The ceiling is one week, 7 * 24 * 60 = 10080 minutes. At 0, AlarmSettings::watches
             // answers false whatever the hours and days say.
             r.number(k, 0, 7 * 24 * 60, s.alarm.silenceMinutes);
         },
         QStringLiteral("Silêncio (minutos)")},
        {QStringLiteral("Alarm"), QStringLiteral("hours"), QStringLiteral("00:00-24:00"),
         QStringLiteral("as horas vigiadas"),
         [](Reader &r, const QString &k, Settings &s) {
             // Both ends are minutes of the day. The default covers the whole day as 0 to 1440,
             // while 22:00-06:00 becomes 1320 and 360, which withinHours takes as crossing
             // midnight because the start is the larger number.
             r.hours(k, s.alarm.fromMinute, s.alarm.toMinute);
         },
         QStringLiteral("Horas vigiadas")},
        {QStringLiteral("Alarm"), QStringLiteral("days"), QStringLiteral("1-7"),
         QStringLiteral("os dias vigiados, segunda-feira é 1"),
         [](Reader &r, const QString &k, Settings &s) { r.weekdays(k, s.alarm.days); },
         QStringLiteral("Dias vigiados")},
        {QStringLiteral("Alarm"),
         QStringLiteral("command"),
         {},
         QStringLiteral("um programa rodado com a mensagem como único argumento"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.alarm.command); },
         QStringLiteral("Programa de alarme"),
         ValueKind::Program},
        {QStringLiteral("Alarm"),
         QStringLiteral("mailTo"),
         {},
         QStringLiteral("quem recebe por e-mail cada alarme e aviso (endereços separados por "
                        "vírgula)"),
         [](Reader &r, const QString &k, Settings &s) { r.addresses(k, s.alarm.mailTo); },
         QStringLiteral("E-mail dos alarmes")},
        {QStringLiteral("Alarm"), QStringLiteral("stationSilenceMinutes"), QStringLiteral("15"),
         QStringLiteral("avisar quando uma estação de captura do banco não dá sinal por tantos "
                        "minutos (0: desligado)"),
         [](Reader &r, const QString &k, Settings &s) {
             // Same one-week ceiling as silenceMinutes, but a separate rule: this one starts at 15
             // minutes, so it is on unless set to 0, while the general silence alarm starts off.
             r.number(k, 0, 7 * 24 * 60, s.alarm.stationSilenceMinutes);
         },
         QStringLiteral("Estação em silêncio (minutos)")},
        {QStringLiteral("Reports"),
         QStringLiteral("monthlyFolder"),
         {},
         QStringLiteral("onde --monthly-reports grava os relatórios do mês"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.monthlyFolder); },
         QStringLiteral("Pasta dos relatórios do mês"),
         ValueKind::Folder},
        {QStringLiteral("Reports"),
         QStringLiteral("mailTo"),
         {},
         QStringLiteral("quem recebe por e-mail todos os relatórios do mês"),
         [](Reader &r, const QString &k, Settings &s) { r.addresses(k, s.reportsMailTo); },
         QStringLiteral("E-mail dos relatórios")},
        {QStringLiteral("Mail"),
         QStringLiteral("host"),
         {},
         QStringLiteral("o servidor SMTP por onde saem os e-mails (vazio: nenhum e-mail)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.mail.host); },
         QStringLiteral("Servidor SMTP")},
        {QStringLiteral("Mail"), QStringLiteral("port"), QStringLiteral("587"),
         QStringLiteral("a porta do servidor SMTP"),
         [](Reader &r, const QString &k, Settings &s) { r.number(k, 1, 65535, s.mail.port); },
         QStringLiteral("Porta SMTP")},
        {QStringLiteral("Mail"), QStringLiteral("security"), QStringLiteral("starttls"),
         QStringLiteral("starttls, tls, ou none (só para um servidor nesta máquina)"),
         [](Reader &r, const QString &k, Settings &s) {
             using Security = MailSettings::Security;
             // The choice is made in a copy so that it can be checked against the host before it
             // counts. A refused "none" then leaves s.mail.security as it was, StartTls by
             // default.
             Security chosen = s.mail.security;
             r.choice<Security>(k,
                                {{QStringLiteral("starttls"), Security::StartTls},
                                 {QStringLiteral("tls"), Security::Tls},
                                 {QStringLiteral("none"), Security::None}},
                                chosen);
             // Passwords and call records in the clear only where they never leave the machine.
             if (chosen == Security::None && !isLoopbackHost(s.mail.host))
                 r.report(k, QStringLiteral("none"), QStringLiteral("starttls"),
                          QStringLiteral("none só vale com um servidor nesta máquina"));
             else
                 s.mail.security = chosen;
         },
         QStringLiteral("Segurança")},
        {QStringLiteral("Mail"),
         QStringLiteral("user"),
         {},
         QStringLiteral("o usuário no servidor SMTP"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.mail.user); },
         QStringLiteral("Usuário SMTP")},
        {QStringLiteral("Mail"),
         QStringLiteral("passwordFile"),
         {},
         QStringLiteral("o arquivo de onde a senha do SMTP é lida (só o dono pode lê-lo)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.mail.passwordFile); },
         QStringLiteral("Arquivo da senha SMTP"),
         ValueKind::PasswordFile},
        {QStringLiteral("Mail"),
         QStringLiteral("from"),
         {},
         QStringLiteral("o remetente dos e-mails"),
         [](Reader &r, const QString &k, Settings &s) {
             // The reader works on lists of addresses but there is one sender, so the current one
             // is wrapped in a list and only the first element is taken back. value(0) gives an
             // empty string when the list comes back empty, where indexing would be out of range;
             // MailSettings::configured is then false and no mail is set up.
             QStringList from = {s.mail.from};
             r.addresses(k, from);
             s.mail.from = from.value(0);
         },
         QStringLiteral("Remetente")},
        {QStringLiteral("Webhook"),
         QStringLiteral("url"),
         {},
         QStringLiteral(
             "o endereço (https://, ou http:// só nesta máquina) que recebe as chamadas em JSON"),
         [](Reader &r, const QString &k, Settings &s) {
             // Starts empty instead of from s.webhook.url. An empty address is accepted below and
             // means no webhooks.
             QString url;
             r.word(k, url);
             // Strict parsing makes a malformed address invalid instead of letting QUrl repair it,
             // so what is checked is what the user wrote. QUrl gives the scheme in lower case, so
             // the comparisons below also match one typed in capitals.
             const QUrl parsed(url, QUrl::StrictMode);
             const bool https = parsed.scheme() == QLatin1String("https");
             // Plain http passes only together with a loopback host. The separate test for an
             // empty host below is still needed for https, where a scheme followed by nothing but
             // a path names no receiver. A refused address is reported and s.webhook.url keeps its
             // earlier value.
             const bool localHttp =
                 parsed.scheme() == QLatin1String("http") && isLoopbackHost(parsed.host());
             // The calls go out in the clear only where they never leave the machine.
             if (url.isEmpty() ||
                 (parsed.isValid() && !parsed.host().isEmpty() && (https || localHttp)))
                 s.webhook.url = url;
             else
                 r.report(k, url, {});
         },
         QStringLiteral("Receptor dos webhooks")},
        {QStringLiteral("Webhook"),
         QStringLiteral("secretFile"),
         {},
         QStringLiteral("o arquivo de onde o segredo da assinatura é lido (só o dono pode lê-lo)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.webhook.secretFile); },
         QStringLiteral("Segredo da assinatura"),
         ValueKind::PasswordFile},
        {QStringLiteral("Webhook"), QStringLiteral("events"), QStringLiteral("chamadas,avisos"),
         QStringLiteral("o que vai ao receptor: chamadas (cada lote gravado), avisos"),
         [](Reader &r, const QString &k, Settings &s) {
             // Starts with both words, in step with the default text of the entry and with the two
             // flags being true in WebhookSettings.
             QStringList events = {QStringLiteral("chamadas"), QStringLiteral("avisos")};
             r.words(
                 k,
                 [](const QString &word) -> std::optional<QString> {
                     // Returning the lower-case form lets "Avisos" be accepted and still be found
                     // below, where contains compares case-sensitively.
                     const QString lower = word.toLower();
                     if (lower == QLatin1String("chamadas") || lower == QLatin1String("avisos"))
                         return lower;
                     // No value refuses the word; what is let through is limited to the two names
                     // that the flags below look for.
                     return std::nullopt;
                 },
                 events);
             // Each flag is simply whether its word is in the list, so "avisos" alone turns calls
             // off and leaves alerts on, and a repeated word changes nothing. Sending also needs
             // an address: see sendsCalls and sendsAlerts.
             s.webhook.calls = events.contains(QLatin1String("chamadas"));
             s.webhook.alerts = events.contains(QLatin1String("avisos"));
         },
         QStringLiteral("O que vai ao receptor")},
        {QStringLiteral("Fraud"), QStringLiteral("nightClasses"), QStringLiteral("LDI"),
         QStringLiteral("as classes vigiadas fora de hora e em rajadas"),
         [](Reader &r, const QString &k, Settings &s) {
             r.words(
                 k,
                 [](const QString &word) -> std::optional<QString> {
                     // The word goes to a CallClass and back to its code, so the list holds the
                     // codes that classCode writes, not the user's spelling. A word that is no
                     // known class is refused.
                     const std::optional<CallClass> known = classFromCode(word);
                     return known ? std::optional(classCode(*known)) : std::nullopt;
                 },
                 s.fraud.nightClasses);
         },
         QStringLiteral("Classes vigiadas")},
        {QStringLiteral("Fraud"), QStringLiteral("nightHours"), QStringLiteral("20:00-07:00"),
         QStringLiteral("as horas em que uma chamada dessas classes é suspeita, qualquer dia"),
         [](Reader &r, const QString &k, Settings &s) {
             // The default gives 1200 and 420. By the rule of withinHours, 23:30 (1410) and 06:59
             // (419) are inside this period, and 07:00 (420) is already outside.
             r.hours(k, s.fraud.nightFromMinute, s.fraud.nightToMinute);
         },
         QStringLiteral("Horas suspeitas")},
        {QStringLiteral("Fraud"), QStringLiteral("nightDays"), QStringLiteral("6-7"),
         QStringLiteral("os dias em que ela é suspeita a qualquer hora (segunda-feira é 1)"),
         [](Reader &r, const QString &k, Settings &s) { r.weekdays(k, s.fraud.nightDays); },
         QStringLiteral("Dias suspeitos")},
        {QStringLiteral("Fraud"), QStringLiteral("burstCalls"), QStringLiteral("0"),
         QStringLiteral("tantas chamadas de um ramal a essas classes em burstMinutes dão alerta "
                        "(0: desligado)"),
         [](Reader &r, const QString &k, Settings &s) {
             // 0 is allowed because it turns the burst rule off; the length of the window has no
             // such value.
             r.number(k, 0, 10000, s.fraud.burstCalls);
         },
         QStringLiteral("Chamadas numa rajada")},
        {QStringLiteral("Fraud"), QStringLiteral("burstMinutes"), QStringLiteral("60"),
         QStringLiteral("os minutos em que burstCalls são contadas"),
         [](Reader &r, const QString &k, Settings &s) {
             // At least one minute, so that the window is never empty, and at most a day, 24 * 60
             // = 1440. To disable the rule, set burstCalls to 0.
             r.number(k, 1, 24 * 60, s.fraud.burstMinutes);
         },
         QStringLiteral("Minutos da rajada")},
        {QStringLiteral("Fraud"),
         QStringLiteral("prefixes"),
         {},
         QStringLiteral("números sempre suspeitos pelo começo, como 0900,0500"),
         [](Reader &r, const QString &k, Settings &s) {
             r.words(
                 k,
                 [](const QString &word) -> std::optional<QString> {
                     // A prefix is accepted up to kMaxPrefixDigits characters, so that "0900"
                     // passes and "0900-1" is refused for its hyphen.
                     const bool digits = word.size() <= kMaxPrefixDigits &&
                                         std::all_of(word.begin(), word.end(), [](QChar c) {
                                             // Compares with the ASCII digits on purpose:
                                             // QChar::isDigit would also accept the digits of
                                             // other scripts.
                                             return c >= u'0' && c <= u'9';
                                         });
                     // The prefix stays text. As a number, "0900" would lose its leading zero and
                     // no longer match the start of what was dialled.
                     return digits ? std::optional(word) : std::nullopt;
                 },
                 s.fraud.prefixes);
         },
         QStringLiteral("Prefixos suspeitos")},
    };
}
