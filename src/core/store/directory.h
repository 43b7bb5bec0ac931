#pragma once

#include "store/importcounts.h"

#include <functional>
#include <optional>
#include <QList>
#include <QString>

class CallStore;

// A row of Usuarios or of Ramais: the user code or the extension, a name, a department.
struct DirectoryEntry
{
    QString code;
    QString nome;
    QString setor;

    friend bool operator==(const DirectoryEntry &, const DirectoryEntry &) = default;
};

// The users (Usuarios) or the extensions (Ramais) that reports name. A code is unique and not
// empty; names and departments have at most 20 characters. Every failure throws Failure with a
// message the operator reads.
class Directory
{
public:
    enum class Kind { Users, Extensions };

    Directory(CallStore &store, Kind kind);

    Kind kind() const { return m_kind; }
    // The columns' names as a spreadsheet file heads them: Usuario;Nome;Setor or Ramal;Nome;Setor.
    QStringList columns() const;
    int codeSize() const;
    static constexpr int kTextSize = 20;

    // In code order; with a search text, the rows whose code, name or department contains it.
    QList<DirectoryEntry> entries(const QString &search = QString());
    std::optional<DirectoryEntry> find(const QString &code);
    void add(const DirectoryEntry &entry);
    // Changes the row with that code, its code included.
    void change(const QString &code, const DirectoryEntry &entry);
    void remove(const QString &code);

    using Counts = ImportCounts;
    // All in one transaction: an existing code is updated, a new one added. `nextEntry` gives
    // the entries one at a time and nothing after the last; a Failure it throws changes nothing.
    Counts importAll(const std::function<std::optional<DirectoryEntry>()> &nextEntry);
    Counts importAll(const QList<DirectoryEntry> &entries);

    // Why the entry cannot be stored, or nothing.
    QString problemWith(const DirectoryEntry &entry) const;

private:
    QString table() const;
    QString codeColumn() const;
    bool exists(const QString &code);
    void insert(const DirectoryEntry &entry);
    int update(const QString &code, const DirectoryEntry &entry);

    CallStore &m_store;
    Kind m_kind;
};
