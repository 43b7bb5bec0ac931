#pragma once

#include "commandline.h"
#include "common/stopsignals.h"
#include "settings/appsettings.h"
#include "store/callpurge.h"

#include <optional>

// The modes of the program. Each runs with its application object already made, returns the
// exit status and says why on standard error (or in the window). Those that run until SIGTERM
// are handed the stop signals main() blocked before any thread started.

int runCapture(const CommandLine &commandLine, const BlockedStopSignals &stopSignals);
int runReplay(const CommandLine &commandLine);
int runReportPdf(const CommandLine &commandLine);
// --import-users, --import-extensions and --import-paradox.
int runImport(const CommandLine &commandLine);
// --import-tariffs, --classify and --rerate.
int runTariffs(const CommandLine &commandLine);
// --export-csv: the calls of a period, optionally of one extension, code or department.
int runExportCsv(const CommandLine &commandLine);
// --export-xlsx: the same calls and columns as an Excel workbook.
int runExportXlsx(const CommandLine &commandLine);
// --monthly-reports: last month's cost reports and spreadsheet, into the settings' folder.
int runMonthlyReports(const CommandLine &commandLine);
// --chart with --png: a chart of a period's calls as an image.
int runChart(const CommandLine &commandLine);
// --web: the web portal, until SIGTERM.
int runWeb(const CommandLine &commandLine, const BlockedStopSignals &stopSignals);
// --web-user add|remove|list|totp: the web portal's people and their second factor.
int runWebUser(const CommandLine &commandLine);
// --send-test-mail ADDRESS: one message through the queue, sent now, with the server's answer.
int runSendTestMail(const CommandLine &commandLine);
int runSendTestWebhook(const CommandLine &commandLine);
// --verify-audit: whether the portal's audit chain is whole.
int runVerifyAudit(const CommandLine &commandLine);
// --backup: a copy of the store while capture goes on.
int runBackup(const CommandLine &commandLine);
// --purge-before with --archive: the calls before a day archived, then deleted.
int runPurge(const CommandLine &commandLine);
// --particionar: a PostgreSQL store's calls table of the earlier form partitioned by month.
int runPartition(const CommandLine &commandLine);
// --verify-archive: whether a purge's archive is the one its purge recorded.
int runVerifyArchive(const CommandLine &commandLine);
// The calls before the day archived and deleted, with their rejected lines and the journal's
// files of those days. Throws Failure.
PurgeRecord purgeBefore(CallStore &store, QDate day, const QString &archivePath,
                        const AppSettings &settings);
// --check-layout: each line of a sample file as the layout reads it.
int runCheckLayout(const CommandLine &commandLine);
int runListLayouts();
// Opens the main window and runs until it closes.
int runWindow(const CommandLine &commandLine);

// The settings file the command line (or BILHETADOR_CONFIG) names, under the system's regional
// settings. A mode must not start when `unreadable` says why that file cannot be read (exit 2).
AppSettings settingsOf(const CommandLine &commandLine);
// The same for a mode without a window: nothing, having said why on standard error, when the file
// cannot be read; its bad values are said there too unless the mode tells them itself.
std::optional<AppSettings> commandSettings(const CommandLine &commandLine, bool sayProblems = true);
// Writes "bilhetador: message" on standard error and returns the status.
int complain(const QString &message, int status);
