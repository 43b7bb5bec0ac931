#include "store/storesql.h"

#include "store/callstore.h"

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
