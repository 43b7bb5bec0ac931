/*
 * Builds the table of the web portal's settings, the keys of the group Web. Each entry pairs a key
 * and its texts with a small function that has a SettingsReader method read the value for one
 * field of AppSettings::web. That call carries the limits or spellings too, so the same function
 * serves to read the value and, through the reader's describeInto, to tell what it looks like. The
 * functions capture nothing: they work on the reader, key and settings handed to them.
 */
#include "settings/settingskeys.h"

#include "settings/settingsreader.h"

namespace {

using Settings = AppSettings;
using Reader = SettingsReader;

} // namespace

QList<SettingsKey> webSettingsKeys()
{
    // The function in an entry is not given the default text beside it, so changing that text
    // alone does not change what the function does. The certificate and the key also carry a
    // ValueKind, since their values name files.
    return {
        {QStringLiteral("Web"), QStringLiteral("listen"), QStringLiteral("127.0.0.1:8080"),
         QStringLiteral("o endereço e a porta onde o portal web escuta"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.web.listen); },
         QStringLiteral("Endereço e porta")},
        {QStringLiteral("Web"),
         QStringLiteral("certificate"),
         {},
         QStringLiteral("o certificado TLS (PEM) do portal; com key, só HTTPS"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.web.certificate); },
         QStringLiteral("Certificado TLS"),
         ValueKind::File},
        {QStringLiteral("Web"),
         QStringLiteral("key"),
         {},
         QStringLiteral("a chave privada (PEM) do certificado; só o dono pode lê-la"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.web.key); },
         QStringLiteral("Chave privada"),
         ValueKind::PasswordFile},
        {QStringLiteral("Web"),
         QStringLiteral("hosts"),
         {},
         QStringLiteral("os nomes a que o portal atende (sem: os desta máquina); outro recebe 421"),
         [](Reader &r, const QString &k, Settings &s) { r.words(k, s.web.hosts); },
         QStringLiteral("Nomes atendidos")},
        {QStringLiteral("Web"), QStringLiteral("sessionMinutes"), QStringLiteral("30"),
         QStringLiteral("minutos sem uso depois dos quais a sessão do portal termina"),
         [](Reader &r, const QString &k, Settings &s) {
             // From 1 to 1440 minutes, one day at most; zero is out of range, so it cannot stand
             // for a session without a limit.
             r.number(k, 1, 24 * 60, s.web.sessionMinutes);
         },
         QStringLiteral("Sessão sem uso (minutos)")},
        {QStringLiteral("Web"), QStringLiteral("sessionHours"), QStringLiteral("12"),
         QStringLiteral("horas depois da entrada em que a sessão do portal termina, mesmo em uso"),
         [](Reader &r, const QString &k, Settings &s) {
             // Up to 720 hours, thirty days. Nothing here compares this limit with sessionMinutes.
             r.number(k, 1, 30 * 24, s.web.sessionHours);
         },
         QStringLiteral("Sessão no máximo (horas)")},
        {QStringLiteral("Web"), QStringLiteral("apiRequestsPerMinute"), QStringLiteral("120"),
         QStringLiteral("pedidos por minuto que cada token da API faz; além deles, 429"),
         [](Reader &r, const QString &k, Settings &s) {
             // Zero is out of range, so it cannot be used to mean "no limit".
             r.number(k, 1, 100'000, s.web.apiRequestsPerMinute);
         },
         QStringLiteral("Pedidos por minuto de cada token da API")},
        {QStringLiteral("Web"), QStringLiteral("exportDays"), QStringLiteral("7"),
         QStringLiteral("dias em que uma exportação grande, feita em segundo plano, fica para "
                        "ser baixada"),
         [](Reader &r, const QString &k, Settings &s) { r.number(k, 1, 365, s.web.exportDays); },
         QStringLiteral("Dias das exportações guardadas")},
        {QStringLiteral("Web"),
         QStringLiteral("trustedProxies"),
         {},
         QStringLiteral("os proxies reversos cujo X-Forwarded-For vale: endereços ou faixas "
                        "separados por vírgula (padrão: nenhum)"),
         [](Reader &r, const QString &k, Settings &s) { r.peers(k, s.web.trustedProxies); },
         QStringLiteral("Proxies confiáveis")},
        {QStringLiteral("Web"), QStringLiteral("metrics"), QStringLiteral("false"),
         QStringLiteral("se o portal responde em /metrics os números para um sistema de "
                        "monitoramento (Prometheus)"),
         [](Reader &r, const QString &k, Settings &s) {
             // The type is written out because it cannot be deduced from a braced list. The order
             // false, true matters: choice compares the spellings with exactly that list to
             // describe a yes-or-no value, and swapped they would be described as an ordinary
             // choice.
             r.choice<bool>(k, {{QStringLiteral("false"), false}, {QStringLiteral("true"), true}},
                            s.web.metrics);
         },
         QStringLiteral("Métricas em /metrics")},
        {QStringLiteral("Web"), QStringLiteral("metricsFrom"), QStringLiteral("127.0.0.0/8, ::1"),
         QStringLiteral("os endereços ou faixas que podem ler /metrics, separados por vírgula; "
                        "outro recebe 403"),
         [](Reader &r, const QString &k, Settings &s) {
             // Read into a list of its own first: when the key gives no good address, the list
             // stays empty and metricsFrom keeps what it had, instead of ending up with nobody
             // listed.
             QList<QPair<QHostAddress, int>> given;
             r.peers(k, given);
             if (!given.isEmpty())
                 s.web.metricsFrom = given;
         },
         QStringLiteral("Quem lê as métricas")},
        {QStringLiteral("Web"),
         QStringLiteral("requireTotp"),
         {},
         QStringLiteral("quem entra no portal também com um código TOTP, ativado logo após a "
                        "senha por quem não o tem: administrador, gestor (e administradores) ou "
                        "todos (padrão: ninguém é obrigado)"),
         [](Reader &r, const QString &k, Settings &s) {
             using Require = WebSettings::RequireTotp;
             // Spellings are compared without regard to case, so "Gestor" gives Require::Gestor. A
             // word outside the table, such as "admin", is reported and leaves requireTotp as it
             // was.
             r.choice<Require>(k,
                               {{QString(), Require::Nobody},
                                {QStringLiteral("administrador"), Require::Administrador},
                                {QStringLiteral("gestor"), Require::Gestor},
                                {QStringLiteral("todos"), Require::Todos}},
                               s.web.requireTotp);
         },
         QStringLiteral("Segundo fator obrigatório para")},
    };
}
