#pragma once

#include "input/inputsettings.h"
#include "regional/regionalsettings.h"
#include "settings/directorysettings.h"
#include "store/storeconfig.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// [Web]: where the portal listens, its TLS files, how long a session lasts, and the reverse
// proxies whose word on the client's address is taken.
struct WebSettings
{
    QString listen = QStringLiteral("127.0.0.1:8080");
    QString certificate; // PEM; with `key`, HTTPS only
    QString key;
    int sessionMinutes = 30; // idle
    int sessionHours = 12;   // from the login, whatever the use
    QStringList hosts;       // the names the portal answers to; none: this machine's
    QList<QPair<QHostAddress, int>> trustedProxies; // addresses and prefixes
    // Whether /metrics is answered, and to whom: by default, this machine only.
    bool metrics = false;
    QList<QPair<QHostAddress, int>> metricsFrom = {
        {QHostAddress(QHostAddress::LocalHost), 8},
        {QHostAddress(QHostAddress::LocalHostIPv6), 128}};
    // Who must log in with a TOTP code too, enrolling right after the password when they have
    // none: each role from the one named up (a manager's rule holds administrators too).
    enum class RequireTotp { Nobody, Administrador, Gestor, Todos };
    RequireTotp requireTotp = RequireTotp::Nobody;
    // Each API token's requests a minute; more are answered 429.
    int apiRequestsPerMinute = 120;
    // How long an export made in the background is kept for its download.
    int exportDays = 7;
    DirectorySettings directory;
};

// [Mail]: the SMTP server the program's mail goes through.
struct MailSettings
{
    enum class Security { StartTls, Tls, None };

    QString host; // empty: no mail
    int port = 587;
    Security security = Security::StartTls; // None only to a server on this machine
    QString user;
    QString passwordFile; // readable by its owner only
    QString from;

    bool configured() const { return !host.isEmpty() && !from.isEmpty(); }
};

// [Webhook]: each batch of stored calls, and each alert, posted as signed JSON to a receiver.
struct WebhookSettings
{
    QString url;        // empty: no webhooks
    QString secretFile; // readable by its owner only; the key of the signature
    bool calls = true;  // events: chamadas
    bool alerts = true; // events: avisos

    bool configured() const { return !url.isEmpty(); }
    bool sendsCalls() const { return configured() && calls; }
    bool sendsAlerts() const { return configured() && alerts; }
};

// Whether the time falls in the period from `fromMinute` to `toMinute` of the day, which crosses
// midnight when it ends before it starts.
bool withinHours(const QTime &time, int fromMinute, int toMinute);

// [Fraud]: calls that look like someone else is using the lines.
struct FraudSettings
{
    QStringList nightClasses = {QStringLiteral("LDI")};
    int nightFromMinute = 20 * 60; // crosses midnight
    int nightToMinute = 7 * 60;
    QList<int> nightDays = {6, 7}; // Monday is 1
    int burstCalls = 0;            // 0: no burst rule
    int burstMinutes = 60;
    QStringList prefixes; // numbers that begin so are always suspect
};

// [Alarm]: when nothing arrives for silenceMinutes inside the watched hours and days.
struct AlarmSettings
{
    int silenceMinutes = 0; // 0: no alarm
    int fromMinute = 0;     // of the day; a range may cross midnight
    int toMinute = 24 * 60;
    QList<int> days = {1, 2, 3, 4, 5, 6, 7}; // Monday is 1
    QString command;                         // run with the message as its one argument
    QStringList mailTo;                      // who is mailed every alarm and warning
    int stationSilenceMinutes = 15;          // a station's heartbeat this old is told; 0: never

    bool watches(const QDateTime &moment) const;
};

// The settings file: [Mev] the store, [Input] and [ComPort] the link to the exchange, [Regional]
// optional overrides.
struct AppSettings
{
    QString filePath;
    StoreConfig store;
    bool openAtStart = false;
    int minimumFreeMB = 200; // [Mev] minFreeMB: warn when the data folder's disk has less
    RegionalSettings regional;
    InputSettings input;
    AlarmSettings alarm;
    WebSettings web;
    MailSettings mail;
    WebhookSettings webhook;
    FraudSettings fraud;
    QString layoutDirectory;   // NAME.conf files, chosen by [Input] layout
    QString dataDirectory;     // the raw journal lives here
    QString monthlyFolder;     // [Reports] monthlyFolder: where --monthly-reports writes
    QStringList reportsMailTo; // [Reports] mailTo: who is mailed every monthly report
    // [Privacy] keepMonths: whole months of calls kept before the current one; 0: all.
    int keepMonths = 0;
    QString station;
    // One message per bad value: the file, the key, the value and the default used instead.
    QStringList problems;
    // Why the file could not be read at all; then nothing else here comes from it.
    QString unreadable;

    QString journalDirectory() const;
};

// The file named by --config, else $BILHETADOR_CONFIG, else bilhetador/bilhetador.conf under
// $XDG_CONFIG_HOME (default ~/.config).
QString settingsFilePath(const QString &configOption);
// bilhetador under $XDG_DATA_HOME (default ~/.local/share).
QString defaultDataDirectory();
// bilhetador/layouts under $XDG_CONFIG_HOME: the NAME.conf files [Input] layout may name.
QString defaultLayoutDirectory();

// The file may be absent, and then every default holds, unless it was named and must exist.
AppSettings loadSettings(const QString &filePath, const RegionalSettings &systemRegional,
                         bool mustExist = false);
