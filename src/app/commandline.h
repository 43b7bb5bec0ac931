#pragma once

#include "layouts/reportrequest.h"

#include <QString>
#include <QStringList>

// What the command line asks for: one mode and what that mode needs.
struct CommandLine
{
    enum class Mode {
        Window,
        Help,
        Version,
        Capture,
        Replay,
        ReportPdf,
        ImportUsers,
        ImportExtensions,
        ImportDepartments,
        ImportParadox,
        ImportTariffs,
        Classify,
        Rerate,
        CheckLayout,
        ListLayouts,
        ExportCsv,
        ExportXlsx,
        MonthlyReports,
        Backup,
        Purge,
        Partition,
        Chart,
        Web,
        WebUser,
        VerifyAudit,
        VerifyArchive,
        SendTestMail,
        SendTestWebhook,
    };

    Mode mode = Mode::Window;
    QString configFile; // --config; empty: $BILHETADOR_CONFIG or the user's settings file
    QString replayFile;
    QString reportFile;
    QString importPath; // the file or folder an import mode reads
    QString number;     // --classify
    QString layoutName; // --check-layout NAME FILE
    QString layoutSample;
    QString duration = QStringLiteral("0:01:00");
    QDate date;           // --classify; invalid: today
    ReportRequest report; // --report-pdf, and the period of --rerate and --export-csv
    QString exportFile;   // --export-csv or --export-xlsx, its calls filtered by these when given
    QString ramal;
    QString senha;
    QString setor;
    bool windows1252 = false;
    QString backupFile;  // --backup
    QDate purgeBefore;   // --purge-before: the calls before this day go
    QString archiveFile; // --archive: where they go; --verify-archive: the one checked
    QString chartKind;   // --chart: the chart's file name, "chamadas-por-dia"
    QString chartFile;   // --png
    // --web-user add|remove|list|totp [LOGIN] and what add gives the person
    QString webUserAction;
    QString webUserLogin;
    bool totpOff = false; // --desligar, with totp
    // --web-user token add|remove|list [LOGIN]: a login's API tokens, named by --nome
    QString tokenAction;
    QDate expira; // --expira: the last day a token added serves; invalid: always
    QString papel;
    QString email;
    QString nome;
    QString mailAddress; // --send-test-mail
    QStringList setores;
    QStringList ramais;
    QStringList senhas;
};

struct ParsedCommandLine
{
    CommandLine commandLine;
    QString error; // in Portuguese, naming the option; empty when the arguments are good
};

// Reads the program's arguments, the program's own name first. Needs no application object.
ParsedCommandLine parseCommandLine(const QStringList &arguments);

// The text of --help and of the manual page, in Portuguese.
QString helpText();
QString versionText();
