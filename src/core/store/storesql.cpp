#include "store/storesql.h"

#include <algorithm>
#include <QScopeGuard>
#include <QSqlError>

QSqlQuery runSql(CallStore &store, const QString &sql, const QVariantList &values,
                 const QString &what)
{
    store.open();
    QSqlQuery query(store.database());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        store.fail(what, query.lastError().text());
    return query;
}

QString placeholders(qsizetype count)
{
    return QStringList(count, QStringLiteral("?")).join(QStringLiteral(", "));
}

int runKept(CallStore &store, const QString &sql, const QVariantList &values, const QString &what,
            const std::function<void(const QSqlQuery &)> &row)
{
    store.open();
    auto &prepared = store.keptStatements().prepared;
    auto kept = prepared.find(sql);
    if (kept == prepared.end()) {
        QSqlQuery query(store.database());
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            store.fail(what, query.lastError().text());
        kept = prepared.emplace(sql, std::move(query)).first;
    }
    QSqlQuery &query = kept->second;
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    if (!query.exec())
        store.fail(what, query.lastError().text());
    const auto release = qScopeGuard([&] { query.finish(); });
    const int changed = query.numRowsAffected();
    if (row) {
        while (query.next())
            row(query);
    }
    return changed;
}

QList<std::pair<qint64, qint64>> codRuns(QList<qint64> cods)
{
    std::sort(cods.begin(), cods.end());
    cods.erase(std::unique(cods.begin(), cods.end()), cods.end());
    QList<std::pair<qint64, qint64>> runs;
    for (const qint64 cod : std::as_const(cods)) {
        if (!runs.isEmpty() && runs.last().second + 1 == cod)
            runs.last().second = cod;
        else
            runs.append({cod, cod});
    }
    return runs;
}
