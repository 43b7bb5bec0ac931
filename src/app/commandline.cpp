#include "commandline.h"

#include "call/quotedtext.h"
#include "callcharts.h"
#include "commandoptions.h"

#include <algorithm>
#include <QCommandLineParser>
#include <QHash>
#include <QRegularExpression>

namespace {

using Mode = CommandLine::Mode;

const QString kDateFormat = QStringLiteral("AAAA-MM-DD");

// QCommandLineParser explains its errors in English; the operator reads Portuguese.
QString parserError(const QCommandLineParser &parser)
{
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        return QStringLiteral("opção desconhecida: %1%2")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                 name.size() > 200 ? quotedText(name) : name);
    }
    const QRegularExpressionMatch quoted =
        QRegularExpression(QStringLiteral("'([^']+)'")).match(parser.errorText());
    if (quoted.hasMatch())
        return QStringLiteral("falta o valor de %1").arg(quoted.captured(1));
    return parser.errorText();
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    QHash<QString, QCommandLineOption> byName;
    for (const CommandOption &spec : commandOptions()) {
        QStringList names{spec.name};
        if (!spec.shortName.isEmpty())
            names.prepend(spec.shortName);
        const QCommandLineOption option =
            spec.valueName.isEmpty() ? QCommandLineOption(names)
                                     : QCommandLineOption(names, QString(), spec.valueName);
        parser.addOption(option);
        byName.insert(spec.name, option);
    }
    auto isSet = [&](const QString &name) { return parser.isSet(*byName.constFind(name)); };
    auto value = [&](const QString &name) { return parser.value(*byName.constFind(name)); };

    ParsedCommandLine parsed;
    CommandLine &line = parsed.commandLine;
    auto fail = [&](const QString &error) {
        parsed.error = error;
        return parsed;
    };
    if (!parser.parse(arguments))
        return fail(parserError(parser));
    // Help and version answer whatever else is said.
    for (const Mode answer : {Mode::Help, Mode::Version}) {
        if (isSet(answer == Mode::Help ? QStringLiteral("help") : QStringLiteral("version"))) {
            line.mode = answer;
            return parsed;
        }
    }
    // Only --check-layout takes a second value: the sample file after the layout's name.
    const bool checksLayout = isSet(QStringLiteral("check-layout"));
    const QStringList positional = parser.positionalArguments();
    // So does --web-user add and remove: the login after the action; and --web-user token its
    // own action, then the login but for list.
    const bool namesWebUser =
        isSet(QStringLiteral("web-user")) && value(QStringLiteral("web-user")) != u"list";
    const bool namesToken = namesWebUser && value(QStringLiteral("web-user")) == u"token";
    if (checksLayout) {
        if (positional.isEmpty())
            return fail(QStringLiteral("falta o arquivo de amostra de --check-layout"));
        line.layoutName = value(QStringLiteral("check-layout"));
        line.layoutSample = positional.constFirst();
    }
    qsizetype taken = checksLayout ? 1 : 0;
    if (namesToken) {
        line.tokenAction = positional.value(0);
        if (!QStringList{QStringLiteral("add"), QStringLiteral("remove"), QStringLiteral("list")}
                 .contains(line.tokenAction))
            return fail(QStringLiteral("--web-user token pede add, remove ou list, não %1")
                            .arg(quotedText(line.tokenAction)));
        taken = line.tokenAction == u"list" ? 1 : 2;
        if (positional.size() < taken)
            return fail(
                QStringLiteral("falta o login de --web-user token %1").arg(line.tokenAction));
        line.webUserLogin = positional.value(1);
    } else if (namesWebUser) {
        taken = 1;
        if (positional.isEmpty()) {
            return fail(QStringLiteral("falta o login de --web-user %1")
                            .arg(value(QStringLiteral("web-user"))));
        }
        line.webUserLogin = positional.constFirst();
    }
    if (positional.size() > taken)
        return fail(QStringLiteral("argumento inesperado: ") + positional.mid(taken).join(u' '));

    QStringList chosen;
    for (const CommandOption &spec : commandOptions()) {
        if (spec.chooses && isSet(spec.name)) {
            chosen << QStringLiteral("--") + spec.name;
            line.mode = *spec.chooses;
        }
    }
    if (chosen.size() > 1)
        return fail(
            QStringLiteral("escolha um só modo: %1").arg(chosen.join(QStringLiteral(", "))));
    for (const CommandOption &spec : commandOptions()) {
        if (!spec.valueName.isEmpty() && isSet(spec.name) && value(spec.name).isEmpty())
            return fail(QStringLiteral("falta o valor de --%1").arg(spec.name));
    }
    for (const CommandOption &spec : commandOptions()) {
        if (isSet(spec.name) && !spec.takenBy.isEmpty() && !spec.takenBy.contains(line.mode)) {
            return fail(QStringLiteral("--%1 vale só com %2")
                            .arg(spec.name, modeOptionNames(spec.takenBy)));
        }
    }

    line.configFile = value(QStringLiteral("config"));
    line.replayFile = value(QStringLiteral("replay"));
    line.reportFile = value(QStringLiteral("report-pdf"));
    line.exportFile = value(QStringLiteral("export-csv"));
    if (isSet(QStringLiteral("export-xlsx")))
        line.exportFile = value(QStringLiteral("export-xlsx"));
    for (const char *import : {"import-users", "import-extensions", "import-departments",
                               "import-paradox", "import-tariffs"}) {
        if (isSet(QLatin1String(import)))
            line.importPath = value(QLatin1String(import));
    }
    line.mailAddress = value(QStringLiteral("send-test-mail"));
    line.backupFile = value(QStringLiteral("backup"));
    line.archiveFile = value(line.mode == Mode::VerifyArchive ? QStringLiteral("verify-archive")
                                                              : QStringLiteral("archive"));
    if (line.mode == Mode::Purge) {
        line.purgeBefore = QDate::fromString(value(QStringLiteral("purge-before")), Qt::ISODate);
        if (!line.purgeBefore.isValid()) {
            return fail(QStringLiteral("data inválida em --purge-before: %1 (use %2)")
                            .arg(quotedText(value(QStringLiteral("purge-before"))), kDateFormat));
        }
        if (line.archiveFile.isEmpty())
            return fail(QStringLiteral("falta --archive: o arquivo onde as chamadas apagadas "
                                       "ficam"));
    }
    if (line.mode == Mode::Chart) {
        line.chartKind = value(QStringLiteral("chart"));
        line.chartFile = value(QStringLiteral("png"));
        if (!callChartNamed(line.chartKind)) {
            QStringList kinds;
            for (const CallChart chart : allCallCharts())
                kinds << callChartFileName(chart);
            return fail(QStringLiteral("gráfico desconhecido: %1 (são %2)")
                            .arg(quotedText(line.chartKind), kinds.join(QStringLiteral(", "))));
        }
        if (line.chartFile.isEmpty())
            return fail(QStringLiteral("falta --png: a imagem onde o gráfico fica"));
    }
    if (line.mode == Mode::WebUser) {
        line.webUserAction = value(QStringLiteral("web-user"));
        if (!QStringList{QStringLiteral("add"), QStringLiteral("remove"), QStringLiteral("list"),
                         QStringLiteral("totp"), QStringLiteral("token")}
                 .contains(line.webUserAction))
            return fail(QStringLiteral("--web-user pede add, remove, list, totp ou token, não %1")
                            .arg(quotedText(line.webUserAction)));
        line.totpOff = isSet(QStringLiteral("desligar"));
        if (line.totpOff && line.webUserAction != u"totp")
            return fail(QStringLiteral("--desligar vale só com --web-user totp"));
        if (isSet(QStringLiteral("expira")) && line.tokenAction != u"add")
            return fail(QStringLiteral("--expira vale só com --web-user token add"));
        if (line.webUserAction == u"token") {
            for (const char *option : {"papel", "email", "setor", "ramal", "senha"}) {
                if (isSet(QLatin1String(option)))
                    return fail(QStringLiteral("--%1 vale só com --web-user add")
                                    .arg(QLatin1String(option)));
            }
            line.nome = value(QStringLiteral("nome")).trimmed();
            if (line.tokenAction == u"list" && isSet(QStringLiteral("nome")))
                return fail(QStringLiteral("--nome vale só com --web-user token add e remove"));
            if (line.tokenAction != u"list" && line.nome.isEmpty())
                return fail(QStringLiteral("--web-user token %1 pede --nome: o nome do token")
                                .arg(line.tokenAction));
            if (isSet(QStringLiteral("expira"))) {
                line.expira = QDate::fromString(value(QStringLiteral("expira")), Qt::ISODate);
                if (!line.expira.isValid())
                    return fail(QStringLiteral("data inválida em --expira: %1 (use %2)")
                                    .arg(quotedText(value(QStringLiteral("expira"))), kDateFormat));
            }
            return parsed;
        }
        const QStringList describing = {QStringLiteral("papel"), QStringLiteral("email"),
                                        QStringLiteral("nome"),  QStringLiteral("setor"),
                                        QStringLiteral("ramal"), QStringLiteral("senha")};
        if (line.webUserAction != u"add") {
            for (const QString &option : describing) {
                if (isSet(option))
                    return fail(QStringLiteral("--%1 vale só com --web-user add").arg(option));
            }
        }
        line.papel = value(QStringLiteral("papel"));
        if (line.webUserAction == u"add" &&
            !QStringList{QStringLiteral("administrador"), QStringLiteral("gestor"),
                         QStringLiteral("usuario")}
                 .contains(line.papel))
            return fail(QStringLiteral("--web-user add pede --papel administrador, gestor ou "
                                       "usuario"));
        line.email = value(QStringLiteral("email"));
        line.nome = value(QStringLiteral("nome"));
        line.setores = parser.values(*byName.constFind(QStringLiteral("setor")));
        line.ramais = parser.values(*byName.constFind(QStringLiteral("ramal")));
        line.senhas = parser.values(*byName.constFind(QStringLiteral("senha")));
        return parsed;
    }
    line.setor = value(QStringLiteral("setor"));
    line.windows1252 = isSet(QStringLiteral("windows-1252"));
    if (line.mode == Mode::Classify) {
        line.number = value(QStringLiteral("classify"));
        if (isSet(QStringLiteral("duration")))
            line.duration = value(QStringLiteral("duration"));
        if (isSet(QStringLiteral("date"))) {
            line.date = QDate::fromString(value(QStringLiteral("date")), Qt::ISODate);
            if (!line.date.isValid()) {
                return fail(QStringLiteral("data inválida em --date: %1 (use %2)")
                                .arg(quotedText(value(QStringLiteral("date"))), kDateFormat));
            }
        }
    }
    if (!commandOption(QStringLiteral("inicio")).takenBy.contains(line.mode))
        return parsed;

    for (const char *required : {"inicio", "fim"}) {
        if (!isSet(QLatin1String(required)))
            return fail(QStringLiteral("falta --%1").arg(QLatin1String(required)));
    }
    const char *kinds[] = {"senha", "ramal", "geral", "custos-setor", "custos-usuario"};
    if (line.mode == Mode::ReportPdf &&
        std::count_if(std::begin(kinds), std::end(kinds),
                      [&](const char *kind) { return isSet(QLatin1String(kind)); }) != 1)
        return fail(QStringLiteral("diga um relatório: --senha CÓDIGO, --ramal RAMAL, --geral, "
                                   "--custos-setor ou --custos-usuario"));
    ReportRequest &report = line.report;
    line.ramal = value(QStringLiteral("ramal"));
    line.senha = value(QStringLiteral("senha"));
    if (isSet(QStringLiteral("ramal"))) {
        report.kind = ReportRequest::Kind::PorRamal;
        report.code = line.ramal;
    } else if (isSet(QStringLiteral("geral"))) {
        report.kind = ReportRequest::Kind::Geral;
    } else if (isSet(QStringLiteral("custos-setor"))) {
        report.kind = ReportRequest::Kind::CustosSetor;
    } else if (isSet(QStringLiteral("custos-usuario"))) {
        report.kind = ReportRequest::Kind::CustosUsuario;
    } else {
        report.kind = ReportRequest::Kind::PorSenha;
        report.code = line.senha;
    }
    for (const auto &[date, option] : {std::pair{&report.inicio, QStringLiteral("inicio")},
                                       std::pair{&report.fim, QStringLiteral("fim")}}) {
        *date = QDate::fromString(value(option), Qt::ISODate);
        if (!date->isValid()) {
            return fail(QStringLiteral("data inválida em --%1: %2 (use %3)")
                            .arg(option, quotedText(value(option)), kDateFormat));
        }
    }
    if (report.inicio > report.fim) {
        return fail(QStringLiteral("o período começa depois de terminar: --inicio %1 é depois de "
                                   "--fim %2")
                        .arg(value(QStringLiteral("inicio")), value(QStringLiteral("fim"))));
    }
    return parsed;
}

QString versionText()
{
    return QStringLiteral("bilhetador %1").arg(QStringLiteral(BILHETADOR_VERSION));
}

QString helpText()
{
    return QStringLiteral(
               "Uso: bilhetador [MODO] [--config ARQUIVO]\n"
               "\n"
               "Registra as chamadas que a central telefônica escreve na sua saída de bilhetagem,\n"
               "guarda cada chamada no banco de dados e imprime relatórios.\n"
               "\n"
               "Modos (um de cada vez; sem nenhum, abre a janela principal):\n") +
           optionsHelp(false) + QStringLiteral("\nEm todos os modos:\n") + optionsHelp(true) +
           QStringLiteral(
               "\n"
               "Exemplos:\n"
               "  bilhetador\n"
               "  bilhetador --capture --config /etc/bilhetador/bilhetador.conf\n"
               "  bilhetador --replay ~/.local/share/bilhetador/journal/2026-12-15.raw\n"
               "  bilhetador --report-pdf relatorio.pdf --senha 0042 --inicio 2026-12-01 --fim "
               "2026-12-31\n"
               "  bilhetador --report-pdf ramal.pdf --ramal 2001 --inicio 2026-12-01 --fim "
               "2026-12-31\n"
               "  bilhetador --report-pdf geral.pdf --geral --inicio 2026-12-01 --fim 2026-12-31\n"
               "  bilhetador --backup /var/backups/bilhetador.sqlite\n"
               "  bilhetador --purge-before 2021-01-01 --archive ate-2020.csv.gz\n"
               "  bilhetador --import-users usuarios.csv\n"
               "  bilhetador --import-paradox /mnt/antigo/dados\n"
               "  bilhetador --import-tariffs tarifas.csv\n"
               "  bilhetador --classify 002111987654321 --duration 0:02:30\n"
               "  bilhetador --rerate --inicio 2026-12-01 --fim 2026-12-31\n"
               "  bilhetador --check-layout panasonic-smdr amostra.txt\n"
               "  bilhetador --export-csv dezembro.csv --inicio 2026-12-01 --fim 2026-12-31 "
               "--setor "
               "Vendas\n"
               "\n"
               "Saída: 0 feito; 1 o banco, um arquivo ou a porta falhou, ou nada foi importado (o\n"
               "motivo vai para a saída de erros); 2 um argumento ou a configuração é inválida.\n");
}
