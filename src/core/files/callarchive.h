#pragma once

#include "store/callpurge.h"

#include <QDate>
#include <QString>

class CallStore;

// The calls before `day` written to a new file at `archivePath` (the spreadsheet of
// --export-csv, gzip-compressed), then deleted from the store with the rejected lines received
// before that day. The purge is one job, recorded before it begins: nothing is deleted before
// the archive is proven whole on disk (read back, its size and SHA-256 those written), and only
// the calls it holds are, each batch committed with the last one deleted. A purge killed halfway
// is finished by calling this again with the same archive, which is checked against its record
// and not written again. Returns the purge's record; throws Failure.
PurgeRecord purgeCallsBefore(CallStore &store, QDate day, const QString &archivePath);

// The archive at `path` checked against the purge that recorded it: returns that purge; throws
// Failure naming what differs (no purge recorded it, its size, its SHA-256).
PurgeRecord verifyArchive(CallStore &store, const QString &path);
