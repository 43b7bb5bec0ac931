#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <vector>

class CallStore;

// One purge as the store records it.
struct PurgeRecord
{
    QDateTime feito; // when
    QDate ate;       // the calls before this day went
    qint64 chamadas = 0;
    qint64 rejeitadas = 0;
    QString arquivo; // the archive they went to
    QString sha256;  // its checksum, in hexadecimal
};

// Deletes old calls and rejected lines in short transactions of its own, so that capture, which
// goes on meanwhile, waits at most one of them to commit; and keeps the record of each purge.
// Every failure throws Failure.
class CallPurge
{
public:
    // Bound values in one statement stay well below both engines' limits.
    static constexpr int kMaxBatch = 2000;

    explicit CallPurge(CallStore &store) : m_store(store) {}

    bool hasCallsBefore(QDate day);
    // These calls (by Cod), those still there; returns how many went.
    qint64 deleteCalls(const std::vector<qint64> &cods);
    // The rejected lines received before the day; returns how many.
    qint64 deleteRejectedLines(QDate before);
    // The journal files a station's capture would go back to: never removed.
    QStringList journalFilesInUse();
    void record(const PurgeRecord &purge);
    QList<PurgeRecord> records();

private:
    CallStore &m_store;
};
