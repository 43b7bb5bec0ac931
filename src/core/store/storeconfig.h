#pragma once

#include "tariff/callpricer.h"

#include <QString>

// Where the alias "Mev" leads. No password: PostgreSQL takes it from libpq's own files.
struct StoreConfig
{
    QString driver = QStringLiteral("QSQLITE");
    QString database; // SQLite: the file; PostgreSQL: the database name
    QString host;
    int port = 0;
    QString user;
    int busyTimeoutMs = 5000;
    // How each stored call gets its class and cost.
    TariffSettings pricing;
    // [Privacy] maskDigits: how many last digits of a dialled number reports and exports hide.
    int maskDigits = 0;
    // [Calls] callbackHours: how long after a missed call a call with its number returns it.
    int callbackHours = 24;
    // The file the audit's chain head is also written to, beside the raw journal; empty: none.
    QString auditAnchor;
    // The key the secrets kept in the store are sealed with (SealedSecrets), beside the anchor;
    // empty: none can be kept.
    QString secretsKey;

    bool isSqlite() const { return driver == QLatin1String("QSQLITE"); }
};
