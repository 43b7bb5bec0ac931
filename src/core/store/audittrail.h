#pragma once

#include "store/auditanchor.h"

#include <functional>
#include <optional>
#include <QDateTime>
#include <QList>
#include <QString>

class CallStore;

// One thing done through the portal or to its people: who, from where, what, with what.
struct AuditEntry
{
    QString login;
    QString endereco; // the peer's address; empty from the command line
    QString acao;     // "entrada", "entrada recusada", "pagina", "exportacao", …
    QString detalhes; // the parameters, the scope and the rows shown
};

// The table Auditoria: rows only ever added, each holding the SHA-256 of the row before it and
// of its own fields, so that a row changed or taken away is found. Each row's hash and the count
// of rows also go to the store's AuditAnchor, so that rows taken off the end, or a chain built
// anew, are found too.
class AuditTrail
{
public:
    explicit AuditTrail(CallStore &store);

    // Appends the entry at the end of the chain, now. Throws Failure.
    void record(const AuditEntry &entry);
    // Makes the change and appends its entry in one transaction: neither is kept without the
    // other. A change that returns false changed nothing, and nothing is written. Returns what
    // the change returned. Throws Failure.
    bool record(const AuditEntry &entry, const std::function<bool()> &change);

    struct Row
    {
        qint64 cod = 0;
        QDateTime momento;
        AuditEntry entry;
    };
    // The newest rows, the newest first. Throws Failure.
    QList<Row> latest(int count);

    struct Broken
    {
        qint64 cod;
        QString why;
    };
    // The first row that does not hold the chain, if any. Throws Failure.
    std::optional<Broken> firstBroken();

    // The chain, and its head against the anchor kept outside the store: whether the whole
    // trail is there, and what the operator reads about it, in Portuguese. Throws Failure.
    struct Verdict
    {
        bool whole = true;
        QString said;
    };
    Verdict verify();

private:
    // What differs between the store's chain head and the anchor's last mark; empty when nothing.
    QString anchorMismatch(const AuditMark &anchored);

    CallStore &m_store;
};
