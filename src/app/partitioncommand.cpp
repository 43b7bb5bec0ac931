/*
 * Converts a PostgreSQL store's calls table to monthly partitions and says each step on standard
 * error as it is reported.
 */
#include "commands.h"

#include "common/failure.h"
#include "store/callstore.h"
#include "store/partitionconversion.h"

int runPartition(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    // Turned away before any store is opened, with the status used for settings that do not fit.
    if (settings->store.isSqlite()) {
        return complain(QStringLiteral("--particionar só se aplica ao PostgreSQL: o banco SQLite "
                                       "guarda as chamadas numa tabela só e fica como está."),
                        2);
    }
    try {
        CallStore store(settings->store, CallStore::Missing::Refuse);
        store.open();
        PartitionConversion(store.database()).run(QDate::currentDate(), [](const QString &step) {
            // Used just to print progress; its status is ignored.
            complain(step, 0);
        });
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}
