#pragma once

#include "store/callpurge.h"

#include <QDate>
#include <QString>

class CallStore;

// The calls before `day` written to a new file at `archivePath` (the spreadsheet of
// --export-csv, gzip-compressed), then deleted from the store with the rejected lines received
// before that day; the purge recorded with the archive's SHA-256. Nothing is deleted before the
// archive is whole on disk, and only the calls it holds are. Throws Failure.
PurgeRecord purgeCallsBefore(CallStore &store, QDate day, const QString &archivePath);
