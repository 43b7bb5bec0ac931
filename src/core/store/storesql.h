#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

class CallStore;

// For the store's own classes only: nothing outside the store folder sees a statement.
// Opens the store when needed and runs one statement with bound values; `what` heads the
// failure.
QSqlQuery runSql(CallStore &store, const QString &sql, const QVariantList &values,
                 const QString &what);

// "?, ?, …": the marks for `count` bound values.
QString placeholders(qsizetype count);
