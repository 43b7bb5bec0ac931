#pragma once

#include <QDateTime>
#include <QString>

class CallStore;

// What a backup holds: how many calls and the moment of the newest, where a replay of the
// journal after putting the copy back starts.
struct BackupSummary
{
    qint64 calls = 0;
    QDate lastCallDay; // invalid when the store has no dated call
};

// A consistent copy of a SQLite store taken while capture goes on writing: written beside `path`
// under a temporary name and put in its place only when whole, readable by its owner only.
// Throws Failure; for a PostgreSQL store the Failure says to use pg_dump.
BackupSummary backupStore(CallStore &store, const QString &path);
