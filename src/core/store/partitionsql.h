#pragma once

#include <functional>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// For the steps that reshape the calls table on PostgreSQL, which run on a bare connection.

// A wait for a lock ran out (lock_timeout): the step is tried again later.
struct LockNotHad
{
};

// Runs one statement with bound values; throws LockNotHad when it waited too long for a lock,
// Failure headed by `what` for any other error.
QSqlQuery execOn(QSqlDatabase db, const QString &sql, const QVariantList &values,
                 const QString &what);

// Runs the work in one transaction, again after a pause while it only lacked a lock, at most
// `attempts` times; throws Failure (`what`) when it never had it.
void inLockingTransaction(QSqlDatabase db, const QString &what, int attempts,
                          const std::function<void()> &work);
