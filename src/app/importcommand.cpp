/*
 * Loads a file or folder named on the command line into the call store and prints a one-line
 * summary on stdout. The settings come first and give status 2 when they cannot be read. After
 * that the mode picks the importer, and a Failure from opening the store or from the import
 * becomes a message on stderr and status 1.
 */
#include "commands.h"

#include "common/failure.h"
#include "files/departmentsfile.h"
#include "files/directoryfile.h"
#include "legacy/paradoximport.h"
#include "store/callstore.h"

#include <cstdio>

int runImport(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    try {
        CallStore store(settings->store);
        QString summary;
        if (commandLine.mode == CommandLine::Mode::ImportParadox) {
            summary = importParadoxFolder(store, commandLine.importPath).summary();
        } else if (commandLine.mode == CommandLine::Mode::ImportDepartments) {
            Departments departments(store);
            const Departments::Counts counts =
                importDepartmentsFile(departments, commandLine.importPath);
            summary = QStringLiteral("Setores: ") + counts.text();
        } else {
            // The last branch serves two modes: ImportUsers picks the users, and whatever else
            // arrives, which from main() is ImportExtensions, is read as extensions.
            const bool users = commandLine.mode == CommandLine::Mode::ImportUsers;
            Directory directory(store,
                                users ? Directory::Kind::Users : Directory::Kind::Extensions);
            const Directory::Counts counts = importDirectoryFile(directory, commandLine.importPath);
            summary =
                (users ? QStringLiteral("Usuários: ") : QStringLiteral("Ramais: ")) + counts.text();
        }
        std::printf("%s\n", summary.toLocal8Bit().constData());
    } catch (const Failure &error) {
        return complain(error.message(), 1);
    }
    return 0;
}
