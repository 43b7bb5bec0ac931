#include "commands.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "store/audittrail.h"
#include "store/callstore.h"
#include "store/portalusers.h"

#include <cstdio>
#include <QTextStream>

namespace {

void print(const QString &text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stdout);
}

} // namespace

int runWebUser(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        // Listing reads the store: a wrong path says so instead of making an empty one.
        CallStore store(settings->store, commandLine.webUserAction == u"list"
                                             ? CallStore::Missing::Refuse
                                             : CallStore::Missing::Create);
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
