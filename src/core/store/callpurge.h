#pragma once

#include <optional>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <vector>

class CallStore;

// One purge as the store records it.
struct PurgeRecord
{
    qint64 cod = 0;  // the row's key
    QDateTime feito; // when it began
    QDate ate;       // the calls before this day went
    qint64 chamadas = 0;
    qint64 rejeitadas = 0;
    QString arquivo; // the archive they went to
    QString sha256;  // its checksum, in hexadecimal; empty until it is proven on disk
    // Its size in bytes; unknown (-1) for purges recorded before sizes were kept.
    qint64 tamanho = -1;
    bool concluido = false; // false: "em andamento", calls of its archive may be left to delete
    qint64 ultimoCod = 0;   // the last call deleted: those after it in the archive are left
};

// Deletes old calls and rejected lines in short transactions of its own, so that capture, which
// goes on meanwhile, waits at most one of them to commit; and keeps the record of each purge,
// written before anything is archived and brought up to date with each batch deleted, so that a
// run killed halfway is finished by the next. Every failure throws Failure.
class CallPurge
{
public:
    // Bound values in one statement stay well below both engines' limits.
    static constexpr int kMaxBatch = 2000;

    explicit CallPurge(CallStore &store) : m_store(store) {}

    // Whether this connection may purge: false when another station's purge still holds
    // PostgreSQL's advisory lock after a minute (the lock is kept until this connection closes).
    // SQLite's store has one computer, whose lock file the caller holds.
    bool claim();
    bool hasCallsBefore(QDate day);
    // A new purge "em andamento", nothing archived yet; returns its key.
    qint64 begin(QDate before, const QString &archive);
    // The purge's archive is whole on disk: these calls are in it, with this size and checksum.
    void archived(qint64 purge, qint64 calls, qint64 size, const QString &sha256);
    // These calls (by Cod, in ascending order), those still there, each batch committed with
    // the last Cod it removed as the purge's; returns how many went.
    qint64 deleteCalls(qint64 purge, const std::vector<qint64> &cods);
    // The rejected lines received before the day, counted into the purge; returns how many.
    qint64 deleteRejectedLines(qint64 purge, QDate before);
    void finish(qint64 purge);
    // A purge that deleted nothing and will not go on: as if it never began.
    void discard(qint64 purge);
    // The journal files a station's capture would go back to: never removed.
    QStringList journalFilesInUse();
    std::optional<PurgeRecord> inProgress();
    QList<PurgeRecord> records();

private:
    CallStore &m_store;
};
