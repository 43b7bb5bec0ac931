/*
 * Builds the table of [Web] keys that describe the LDAP directory people log in to the portal
 * with, and stores what they give in s.web.directory. Most entries hand the text straight to the
 * reader. The exceptions are the server address, held to one ldap or ldaps server, and the two
 * patterns that must have a place for the login, which share withLogin. No entry looks at a value
 * that another one sets, so their order does not affect the result.
 */
#include "settings/settingskeys.h"

#include "settings/settingsreader.h"

namespace {

using Settings = AppSettings;
using Reader = SettingsReader;

// A DN or a filter: commas are part of it, and it must hold {login} where the login goes.
void withLogin(Reader &r, const QString &k, QString &target)
{
    // Starts from the value in force, so that the comparison after reading shows whether there is
    // anything new to check.
    QString given = target;
    r.word(k, given);
    // Nothing changed, so nothing is checked. Without this return, a default that has no {login},
    // such as an empty one, would be reported as if the user had written it.
    if (given == target)
        return;
    // The match is exact, braces and lower case included. "uid={login},ou=pessoas" is stored,
    // while "ou=pessoas" is reported and the target keeps its earlier value, the same one named in
    // the report. A pattern without the login would give the same DN or filter for everybody.
    if (!given.contains(QStringLiteral("{login}")))
        r.report(k, given, target);
    else
        target = given;
}

} // namespace

QList<SettingsKey> directorySettingsKeys()
{
    return {
        {QStringLiteral("Web"),
         QStringLiteral("ldapUrl"),
         {},
         QStringLiteral("o diretório (LDAP ou Active Directory) com que se entra no portal: "
                        "ldaps://servidor ou ldap://servidor com StartTLS (padrão: nenhum)"),
         [](Reader &r, const QString &k, Settings &s) {
             // Read into an empty local, so that a refused address never reaches the settings.
             QString url;
             r.word(k, url);
             // section returns the whole text when the separator is missing, so a bare "ldaps"
             // yields a good scheme; that is why the presence of "://" is tested separately below.
             // Lower case is used only for this comparison, and the address is stored as it was
             // typed.
             const QString scheme = url.section(QStringLiteral("://"), 0, 0).toLower();
             // No address means no directory, which is allowed. This has to come before the scheme
             // test, which would report an empty text as a bad value. The space and the comma are
             // both refused below because libldap takes either as the separator between servers in
             // a list.
             if (url.isEmpty())
                 return;
             // One directory only: in a list libldap would try the next one without StartTLS.
             if ((scheme != u"ldaps" && scheme != u"ldap") ||
                 !url.contains(QStringLiteral("://")) || url.contains(u' ') || url.contains(u','))
                 r.report(k, url, {});
             else
                 s.web.directory.url = url;
         },
         QStringLiteral("Diretório (LDAP)")},
        {QStringLiteral("Web"),
         QStringLiteral("ldapCaFile"),
         {},
         QStringLiteral("as autoridades certificadoras (PEM) em que o certificado do diretório é "
                        "verificado (padrão: as do sistema)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.web.directory.caFile); },
         QStringLiteral("Autoridades certificadoras do diretório"),
         ValueKind::File},
        {QStringLiteral("Web"),
         QStringLiteral("ldapBindDn"),
         {},
         QStringLiteral("o DN de cada pessoa, com {login} no lugar do login, como "
                        "uid={login},ou=pessoas,dc=empresa,dc=com,dc=br"),
         [](Reader &r, const QString &k, Settings &s) { withLogin(r, k, s.web.directory.bindDn); },
         QStringLiteral("DN de cada pessoa")},
        {QStringLiteral("Web"),
         QStringLiteral("ldapSearchBase"),
         {},
         QStringLiteral("no lugar de ldapBindDn: onde a pessoa é procurada, com ldapSearchFilter, "
                        "pela conta de serviço"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.web.directory.searchBase); },
         QStringLiteral("Onde procurar as pessoas")},
        {QStringLiteral("Web"), QStringLiteral("ldapSearchFilter"), QStringLiteral("(uid={login})"),
         QStringLiteral("o filtro que acha a pessoa; no Active Directory (sAMAccountName={login})"),
         [](Reader &r, const QString &k, Settings &s) {
             // The Active Directory form passes because it holds {login} too. A filter such as
             // "(uid=*)" is refused and the earlier one stays, since it would find the same people
             // whoever was logging in.
             withLogin(r, k, s.web.directory.searchFilter);
         },
         QStringLiteral("Filtro da pessoa")},
        {QStringLiteral("Web"),
         QStringLiteral("ldapServiceDn"),
         {},
         QStringLiteral("a conta de serviço que procura as pessoas e os seus grupos"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.web.directory.serviceDn); },
         QStringLiteral("Conta de serviço")},
        {QStringLiteral("Web"),
         QStringLiteral("ldapServicePasswordFile"),
         {},
         QStringLiteral("o arquivo com a senha da conta de serviço; só o dono pode lê-lo"),
         [](Reader &r, const QString &k, Settings &s) {
             // The setting holds the path of the file, not the password; nothing is opened here.
             // The PasswordFile kind marks the entry as such a path.
             r.word(k, s.web.directory.servicePasswordFile);
         },
         QStringLiteral("Senha da conta de serviço"),
         ValueKind::PasswordFile},
        {QStringLiteral("Web"),
         QStringLiteral("ldapAdminGroup"),
         {},
         QStringLiteral("o DN do grupo cujos membros são administradores do portal"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.web.directory.adminGroup); },
         QStringLiteral("Grupo dos administradores")},
        {QStringLiteral("Web"),
         QStringLiteral("ldapManagerGroup"),
         {},
         QStringLiteral(
             "o DN do grupo cujos membros são gestores (dos setores de ldapDepartmentBase)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.web.directory.managerGroup); },
         QStringLiteral("Grupo dos gestores")},
        {QStringLiteral("Web"),
         QStringLiteral("ldapUserGroup"),
         {},
         QStringLiteral("o DN do grupo cujos membros são usuários (dos ramais de "
                        "ldapExtensionAttribute)"),
         [](Reader &r, const QString &k, Settings &s) { r.word(k, s.web.directory.userGroup); },
         QStringLiteral("Grupo dos usuários")},
        {QStringLiteral("Web"),
         QStringLiteral("ldapDepartmentBase"),
         {},
         QStringLiteral("onde ficam os grupos dos setores: cada grupo logo abaixo, pelo seu cn, é "
                        "um setor de quem é membro dele"),
         [](Reader &r, const QString &k, Settings &s) {
             // Read as a single value, like the other DNs in this table, because the commas are
             // part of the DN and do not separate items.
             r.word(k, s.web.directory.departmentBase);
         },
         QStringLiteral("Onde ficam os grupos dos setores")},
        {QStringLiteral("Web"), QStringLiteral("ldapMemberAttribute"), QStringLiteral("member"),
         QStringLiteral("o atributo dos grupos que lista os DNs dos membros (member ou "
                        "uniqueMember)"),
         [](Reader &r, const QString &k, Settings &s) {
             // The two names in the description are the usual ones, but this entry does not hold
             // the value to them, so a directory with another schema can name its own attribute.
             r.word(k, s.web.directory.memberAttribute);
         },
         QStringLiteral("Atributo dos membros")},
        {QStringLiteral("Web"), QStringLiteral("ldapExtensionAttribute"),
         QStringLiteral("telephoneNumber"),
         QStringLiteral("o atributo da pessoa com os ramais que um usuário vê"),
         [](Reader &r, const QString &k, Settings &s) {
             // This is the name of an attribute, not an extension; the extensions are what the
             // directory holds under that name for each person.
             r.word(k, s.web.directory.extensionAttribute);
         },
         QStringLiteral("Atributo dos ramais")},
        {QStringLiteral("Web"), QStringLiteral("ldapTimeoutSeconds"), QStringLiteral("5"),
         QStringLiteral("segundos que uma entrada espera o diretório, do começo ao fim, antes de "
                        "ser recusada"),
         [](Reader &r, const QString &k, Settings &s) {
             // The limit runs from 1 second to one minute. 0 is left out, so unlike the alarm's
             // silence keys this one has no value that switches it off, and a login cannot be set
             // to wait without end for a directory that does not answer.
             r.number(k, 1, 60, s.web.directory.timeoutSeconds);
         },
         QStringLiteral("Espera pelo diretório (segundos)")},
    };
}
