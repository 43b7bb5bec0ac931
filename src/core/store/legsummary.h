#pragma once

#include <QList>
#include <QStringList>
#include <utility>

class CallStore;

// Resumo_Pernas: the legs after a call's first, added up by their own day, extension, user code,
// class, station and direction and by those of their call's first leg (whether it is stored and
// went unanswered among them), so that the calls view's totals take the later legs off the
// calls' summary without reading them. What a leg adds depends on the other legs of its call:
// whenever a leg comes, changes or goes, its call's later legs are taken off as they were and
// added as they are. Triggers do it for the legs that change and go; the legs a transaction
// inserts, by addInsertedLegs() before it commits.

// Adds the calls whose Cods lie in these runs, just inserted in the transaction in progress, to
// the summary of later legs. Throws Failure.
void addInsertedLegs(CallStore &store, const QList<std::pair<qint64, qint64>> &runs);

// PostgreSQL's statements that add to the summary of later legs the calls of the rows whose Cods
// `insertedCods` (a query) gives, put back into the table by the transaction in progress.
QStringList postgresLegAdditions(const QString &insertedCods);

// How many rows of Resumo_Pernas differ from a count of the legs made afresh: 0 when it is right.
// Throws Failure.
qint64 legSummaryDifferences(CallStore &store);
