#include "commandoptiongroups.h"

namespace OptionGroups {

using Mode = CommandLine::Mode;

QList<CommandOption> importOptions()
{
    return {
        {QStringLiteral("import-users"),
         {},
         kFile,
         QStringLiteral("inclui ou atualiza os usuários de uma planilha\n"
                        "(Usuario;Nome;Setor, separada por ponto e vírgula)"),
         Mode::ImportUsers,
         {},
         0,
         {},
         {}},
        {QStringLiteral("import-extensions"),
         {},
         kFile,
         QStringLiteral("o mesmo para os ramais (Ramal;Nome;Setor)"),
         Mode::ImportExtensions,
         {},
         0,
         {},
         {}},
        {QStringLiteral("import-departments"),
         {},
         kFile,
         QStringLiteral("inclui ou atualiza os setores de uma planilha\n"
                        "(Setor;Email_Gestor;Orcamento_Mensal)"),
         Mode::ImportDepartments,
         {},
         0,
         {},
         {}},
        {QStringLiteral("import-paradox"),
         {},
         QStringLiteral("PASTA"),
         QStringLiteral("importa Usuarios.DB e Tbl_Simples.db de uma instalação\n"
                        "antiga; importar de novo não repete nada"),
         Mode::ImportParadox,
         {},
         0,
         {},
         {}},
        {QStringLiteral("import-tariffs"),
         {},
         kFile,
         QStringLiteral("inclui ou troca tarifas de uma planilha (Classe;\n"
                        "Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia)"),
         Mode::ImportTariffs,
         {},
         0,
         {},
         {}},
    };
}

QList<CommandOption> tariffOptions()
{
    return {
        {QStringLiteral("classify"),
         {},
         QStringLiteral("NÚMERO"),
         QStringLiteral("mostra CLASSE;CUSTO de um número discado, com a\n"
                        "configuração e as tarifas gravadas; com ele:"),
         Mode::Classify,
         {},
         0,
         {},
         {}},
        {QStringLiteral("duration"),
         {},
         QStringLiteral("H:MM:SS"),
         QStringLiteral("a duração (padrão 0:01:00)"),
         {},
         {Mode::Classify},
         1,
         {},
         {}},
        {QStringLiteral("date"),
         {},
         kDate,
         QStringLiteral("o dia (padrão hoje)"),
         {},
         {Mode::Classify},
         1,
         {},
         {}},
        {QStringLiteral("rerate"),
         {},
         {},
         QStringLiteral("calcula de novo classe e custo das chamadas do período\n"
                        "(--inicio e --fim), em lotes, sem parar a captura"),
         Mode::Rerate,
         {},
         0,
         {},
         {}},
    };
}

QList<CommandOption> layoutOptions()
{
    return {
        {QStringLiteral("check-layout"),
         {},
         QStringLiteral("LEIAUTE"),
         QStringLiteral("mostra, para cada linha de um arquivo de amostra,\n"
                        "os campos em que o leiaute a decodifica, ou por que\n"
                        "ela é ignorada ou rejeitada; LEIAUTE é o nome de um\n"
                        "leiaute embutido (veja --list-layouts), de um\n"
                        "arquivo\n"
                        "NOME.conf em ~/.config/bilhetador/layouts, ou o\n"
                        "caminho de um arquivo de leiaute"),
         Mode::CheckLayout,
         {},
         0,
         {},
         QStringLiteral("--check-layout LEIAUTE ARQUIVO")},
        {QStringLiteral("list-layouts"),
         {},
         {},
         QStringLiteral("lista os leiautes embutidos, um por linha: o nome e a\n"
                        "central (fabricante e modelos) cujos bilhetes ele lê"),
         Mode::ListLayouts,
         {},
         0,
         {},
         {}},
    };
}

QList<CommandOption> portalOptions()
{
    return {
        {QStringLiteral("web"),
         {},
         {},
         QStringLiteral("serve o portal web em [Web] listen (padrão 127.0.0.1:8080)\n"
                        "até receber SIGTERM; com [Web] certificate e key, só HTTPS"),
         Mode::Web,
         {},
         0,
         {},
         {}},
        {QStringLiteral("web-user"),
         {},
         QStringLiteral("AÇÃO"),
         QStringLiteral("os usuários do portal web: add LOGIN inclui um (a senha\n"
                        "vem da entrada padrão, uma linha), remove LOGIN o exclui,\n"
                        "list os lista, totp LOGIN diz se usa o segundo fator;\n"
                        "token add LOGIN --nome NOME mostra uma vez um token novo\n"
                        "da API para o login, token remove LOGIN --nome NOME o\n"
                        "exclui, token list os lista; add pede:"),
         Mode::WebUser,
         {},
         0,
         {},
         QStringLiteral("--web-user add|remove|list|totp|token [add|remove|list] [LOGIN]")},
        {QStringLiteral("papel"),
         {},
         QStringLiteral("PAPEL"),
         QStringLiteral("administrador (todas as chamadas), gestor (as dos setores\n"
                        "dados com --setor, que se repete) ou usuario (as dos\n"
                        "ramais e códigos dados com --ramal e --senha)"),
         {},
         {Mode::WebUser},
         1,
         {},
         {}},
        {QStringLiteral("email"),
         {},
         QStringLiteral("ENDEREÇO"),
         QStringLiteral("o e-mail da pessoa"),
         {},
         {Mode::WebUser},
         1,
         {},
         {}},
        {QStringLiteral("nome"),
         {},
         QStringLiteral("NOME"),
         QStringLiteral("o nome da pessoa; com token, o do token"),
         {},
         {Mode::WebUser},
         1,
         {},
         {}},
        {QStringLiteral("expira"),
         {},
         kDate,
         QStringLiteral("com token add, o último dia em que o token vale\n"
                        "(sem ela, vale até ser excluído)"),
         {},
         {Mode::WebUser},
         1,
         {},
         {}},
        {QStringLiteral("desligar"),
         {},
         {},
         QStringLiteral("com --web-user totp: desliga o segundo fator da pessoa\n"
                        "(um telefone perdido), que o ativa de novo ao entrar"),
         {},
         {Mode::WebUser},
         1,
         {},
         {}},
        {QStringLiteral("send-test-mail"),
         {},
         QStringLiteral("ENDEREÇO"),
         QStringLiteral("envia um e-mail de teste pelo servidor de [Mail] e diz\n"
                        "o que o servidor respondeu"),
         Mode::SendTestMail,
         {},
         0,
         {},
         {}},
        {QStringLiteral("send-test-webhook"),
         {},
         {},
         QStringLiteral("envia um webhook de teste, assinado, ao endereço de\n"
                        "[Webhook] url e diz o que o receptor respondeu"),
         Mode::SendTestWebhook,
         {},
         0,
         {},
         {}},
        {QStringLiteral("verify-audit"),
         {},
         {},
         QStringLiteral("confere a corrente de hashes da auditoria do portal:\n"
                        "sai com 0 se está inteira, 1 nomeando a primeira linha\n"
                        "alterada ou fora da corrente"),
         Mode::VerifyAudit,
         {},
         0,
         {},
         {}},
    };
}

QList<CommandOption> storeOptions()
{
    return {
        {QStringLiteral("backup"),
         {},
         kFile,
         QStringLiteral("grava uma cópia do banco SQLite, coerente mesmo com a\n"
                        "captura rodando (no PostgreSQL, use o pg_dump)"),
         Mode::Backup,
         {},
         0,
         {},
         {}},
        {QStringLiteral("purge-before"),
         {},
         kDate,
         QStringLiteral("grava as chamadas de antes desse dia num arquivo e as\n"
                        "apaga do banco, com as linhas rejeitadas e o diário de\n"
                        "recepção desses dias, sem parar a captura; com:"),
         Mode::Purge,
         {},
         0,
         {},
         {}},
        {QStringLiteral("archive"),
         {},
         kFile,
         QStringLiteral("o arquivo novo onde elas ficam: a planilha de\n"
                        "--export-csv, compactada com gzip"),
         {},
         {Mode::Purge},
         1,
         {},
         {}},
        {QStringLiteral("particionar"),
         {},
         {},
         QStringLiteral("no PostgreSQL, converte a tabela de chamadas de um\n"
                        "banco antigo para a forma dividida por mês, sem parar\n"
                        "a captura; se interrompida, rode de novo para continuar"),
         Mode::Partition,
         {},
         0,
         {},
         {}},
        {QStringLiteral("verify-archive"),
         {},
         kFile,
         QStringLiteral("confere um arquivo de --purge-before com o seu expurgo\n"
                        "registrado: sai com 0 se o tamanho e o SHA-256 são os\n"
                        "registrados, 1 dizendo o que difere"),
         Mode::VerifyArchive,
         {},
         0,
         {},
         {}},
    };
}

QList<CommandOption> generalOptions()
{
    return {
        {QStringLiteral("help"),
         QStringLiteral("h"),
         {},
         QStringLiteral("mostra esta ajuda"),
         Mode::Help,
         {},
         0,
         {},
         {}},
        {QStringLiteral("version"),
         QStringLiteral("v"),
         {},
         QStringLiteral("mostra a versão"),
         Mode::Version,
         {},
         0,
         {},
         {}},
        {QStringLiteral("config"),
         {},
         kFile,
         QStringLiteral("o arquivo de configuração; sem ele, o da variável\n"
                        "BILHETADOR_CONFIG ou bilhetador/bilhetador.conf em\n"
                        "$XDG_CONFIG_HOME (padrão ~/.config)"),
         {},
         {},
         0,
         {},
         {}},
    };
}

} // namespace OptionGroups
