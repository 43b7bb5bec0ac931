#pragma once

#include "store/callstore.h"

#include <functional>
#include <map>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// For the store's own classes only: nothing outside the store folder sees a statement.
// Opens the store when needed and runs one statement with bound values; `what` heads the
// failure.
QSqlQuery runSql(CallStore &store, const QString &sql, const QVariantList &values,
                 const QString &what);

// "?, ?, …": the marks for `count` bound values.
QString placeholders(qsizetype count);

struct CallStore::KeptStatements
{
    std::map<QString, QSqlQuery> prepared; // by their text
};

// runSql() for the statements run for every stored batch, where preparing one costs more than
// running it: prepared once while the store stays open. Hands `row` each row the statement
// returns, then lets it go so that it holds no read open; returns how many rows it changed.
int runKept(CallStore &store, const QString &sql, const QVariantList &values, const QString &what,
            const std::function<void(const QSqlQuery &)> &row = {});

// The Cods as runs of consecutive ones, each its first and last, the lowest first; a Cod given
// twice counts once.
QList<std::pair<qint64, qint64>> codRuns(QList<qint64> cods);
