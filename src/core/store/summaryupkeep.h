#pragma once

#include <QList>
#include <QStringList>

class CallStore;
class SqlDialect;

// What the store keeps of its calls besides them: the summaries (Resumo_Chamadas, Resumo_Horas),
// the count (Contagem_Chamadas) and, in SQLite, the numbers' index (Numeros_Discados). Triggers
// keep them as calls change and go; the calls a transaction inserts are added once, by an
// aggregate over them all, before it commits: a trigger's work for each call cost more than the
// call itself.

// Adds the calls with these Cods, just inserted in the transaction in progress. Throws Failure.
void addInsertedCalls(CallStore &store, QList<qint64> cods);

// The statements that add the calls meeting `calls`, a condition on the calls' row c, to the
// summaries: for calls put back into the table by a statement that no trigger counts.
QStringList summaryAdditions(const SqlDialect &dialect, const QString &calls);

// Version 17: the triggers that added each inserted call, dropped.
QStringList version17Statements(const SqlDialect &dialect, bool postgres);
