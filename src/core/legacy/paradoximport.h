#pragma once

#include <functional>
#include <QString>

class CallStore;

struct ParadoxImportResult
{
    int usersAdded = 0;
    int usersUpdated = 0;
    qint64 callsImported = 0;
    qint64 callsAlreadyImported = 0; // by an earlier import of the same table
    bool keptCods = false;

    QString summary() const;
};

// Imports the tables of an older installation from a folder: Usuarios.DB and Tbl_Simples.db,
// their names compared without case. Both tables are read whole before anything is stored, so a
// missing, corrupt or password-protected table stops the import with nothing changed; then the
// users, then the calls in Cod order, in batches that an interrupted import resumes from.
// `progress` hears how many calls of how many are in. Throws Failure.
ParadoxImportResult
importParadoxFolder(CallStore &store, const QString &folder,
                    const std::function<void(qint64 done, qint64 total)> &progress = {});
