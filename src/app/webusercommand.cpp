#include "commands.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "store/apitokens.h"
#include "store/audittrail.h"
#include "store/callstore.h"
#include "store/portaltotp.h"
#include "store/portalusers.h"

#include <algorithm>
#include <cstdio>
#include <QTextStream>

namespace {

void print(const QString &text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stdout);
}

// Says whether the person logs in with a second factor; with --desligar takes it away.
int runTotp(CallStore &store, const CommandLine &commandLine)
{
    const QString &login = commandLine.webUserLogin;
    const QList<PortalUser> people = PortalUsers(store).list();
    if (std::none_of(people.cbegin(), people.cend(),
                     [&](const PortalUser &each) { return each.login == login; })) {
        return complain(
            QStringLiteral("Não há usuário do portal com o login %1.").arg(quotedText(login)), 1);
    }
    PortalTotp totp(store);
    if (commandLine.totpOff) {
        if (!totp.disableAudited(login,
                                 PortalUsers::operatorAt(QStringLiteral("linha de comando"))))
            return complain(QStringLiteral("%1 não usa o segundo fator.").arg(login), 1);
        return complain(QStringLiteral("Segundo fator de %1 desligado: a próxima entrada pede só "
                                       "a senha, ou a ativação de um novo quando [Web] "
                                       "requireTotp o exige.")
                            .arg(login),
                        0);
    }
    const PortalTotp::State state = totp.state(login);
    if (!state.enrolled)
        print(QStringLiteral("%1 não usa o segundo fator.").arg(login));
    else
        print(QStringLiteral("%1 usa o segundo fator desde %2; restam %3 códigos de recuperação.")
                  .arg(login, state.since.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                       QString::number(state.recoveryCodesLeft)));
    return 0;
}

QString dateTimeText(const QDateTime &when)
{
    return when.isValid() ? when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                          : QStringLiteral("nunca");
}

int runToken(const CommandLine &commandLine, CallStore &store)
{
    ApiTokens tokens(store);
    const QString byWhom = PortalUsers::operatorAt(QStringLiteral("linha de comando"));
    if (commandLine.tokenAction == u"list") {
        for (const ApiToken &token : tokens.list()) {
            print(QStringList{token.login, token.nome, dateTimeText(token.criado),
                              token.expira.isValid()
                                  ? token.expira.toString(QStringLiteral("dd/MM/yyyy"))
                                  : QStringLiteral("não expira"),
                              dateTimeText(token.ultimoUso)}
                      .join(u'\t'));
        }
        return 0;
    }
    if (commandLine.tokenAction == u"remove") {
        if (!tokens.removeAudited(commandLine.webUserLogin, commandLine.nome, byWhom)) {
            return complain(
                QStringLiteral("%1 não tem token chamado %2.")
                    .arg(quotedText(commandLine.webUserLogin), quotedText(commandLine.nome)),
                1);
        }
        return complain(QStringLiteral("Token %1 de %2 excluído.")
                            .arg(commandLine.nome, commandLine.webUserLogin),
                        0);
    }
    const QByteArray token =
        tokens.addAudited(commandLine.webUserLogin, commandLine.nome, commandLine.expira, byWhom);
    // The token alone on the standard output, for a script to keep; the store keeps only its
    // hash, so it is never shown again.
    print(QString::fromLatin1(token));
    return complain(QStringLiteral("Token %1 de %2 incluído; guarde-o agora: ele não é mostrado "
                                   "de novo.")
                        .arg(commandLine.nome, commandLine.webUserLogin),
                    0);
}

} // namespace

int runWebUser(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        // Listing reads the store: a wrong path says so instead of making an empty one.
        const bool reads = commandLine.webUserAction == u"list" ||
                           commandLine.webUserAction == u"totp" ||
                           commandLine.webUserAction == u"token";
        CallStore store(settings->store,
                        reads ? CallStore::Missing::Refuse : CallStore::Missing::Create);
        if (commandLine.webUserAction == u"token")
            return runToken(commandLine, store);
        PortalUsers users(store);
        if (commandLine.webUserAction == u"list") {
            for (const PortalUser &user : users.list()) {
                print(QStringList{user.login, PortalUser::roleName(user.papel), user.nome,
                                  user.email, user.scopeDescription()}
                          .join(u'\t'));
            }
            return 0;
        }
        if (commandLine.webUserAction == u"remove") {
            if (!users.removeAudited(commandLine.webUserLogin,
                                     PortalUsers::operatorAt(QStringLiteral("linha de comando")))) {
                return complain(QStringLiteral("Não há usuário do portal com o login %1.")
                                    .arg(quotedText(commandLine.webUserLogin)),
                                1);
            }
            return complain(
                QStringLiteral("Usuário do portal %1 excluído.").arg(commandLine.webUserLogin), 0);
        }
        if (commandLine.webUserAction == u"totp")
            return runTotp(store, commandLine);
        PortalUser user;
        user.login = commandLine.webUserLogin;
        user.nome = commandLine.nome;
        user.email = commandLine.email;
        user.papel = *PortalUser::roleNamed(commandLine.papel);
        user.setores = commandLine.setores;
        user.ramais = commandLine.ramais;
        user.senhas = commandLine.senhas;
        // The password never goes on the command line, where other users could read it.
        const QString password = QTextStream(stdin).readLine();
        users.addAudited(user, password.toUtf8(),
                         PortalUsers::operatorAt(QStringLiteral("linha de comando")));
        return complain(QStringLiteral("Usuário do portal %1 incluído: %2.")
                            .arg(user.login, user.scopeDescription()),
                        0);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
}

int runVerifyAudit(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        CallStore store(settings->store, CallStore::Missing::Refuse);
        const AuditTrail::Verdict verdict = AuditTrail(store).verify();
        return complain(verdict.said, verdict.whole ? 0 : 1);
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
}
