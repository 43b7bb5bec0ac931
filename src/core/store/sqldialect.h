#pragma once

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <QVariant>

// What differs between the SQL engines the store runs on. SQLite keeps dates and times as ISO
// text, so that comparisons and BETWEEN work on the text; PostgreSQL has the types.
class SqlDialect
{
public:
    // The PostgreSQL channel on which every change to the calls table is announced.
    static constexpr QLatin1StringView kChangesChannel{"bilhetador_chamadas"};

    explicit SqlDialect(bool postgres) : m_postgres(postgres) {}

    QStringList createSchemaStatements() const;
    // From an older schema version to the current one.
    QStringList migrationStatements(int fromVersion) const;

    QVariant date(QDate date) const;
    QVariant time(QTime time) const;
    QVariant timestamp(const QDateTime &when) const;
    // The hour (0 to 23) of a time column, as an SQL expression.
    QString hourOf(const QString &column) const;
    QDate readDate(const QVariant &value) const;
    QTime readTime(const QVariant &value) const;
    QDateTime readTimestamp(const QVariant &value) const;

    // What the rejected lines' index keeps of a line (an expression of SQL): the line, or a hash
    // of it.
    QString rejectedLineKey(const QString &line) const;

    // Fill the calls' summaries (Resumo_Chamadas, Resumo_Horas) from the calls, for a store that
    // has none.
    QStringList summaryFills() const;

    // The condition that a call's dialled number holds `part`, with the values it takes; an index
    // made for substring search answers it when the part is long enough for one. With
    // `hiddenDigits`, `part` must be among the digits a masked number still shows.
    std::pair<QString, QVariantList> numberHolds(const QString &part, int hiddenDigits = 0) const;

private:
    QString autoIncrementKey() const;
    QString timestampType() const;
    QStringList countTriggerStatements() const;
    QStringList version3Statements() const;
    QStringList version4Statements() const;
    QStringList version5Statements() const;
    QStringList version6Statements() const;
    QStringList version7Statements() const;
    QStringList version8Statements() const;
    QStringList version9Statements() const;
    QStringList version10Statements() const;
    QStringList version11Statements() const;
    QStringList version12Statements() const;
    QStringList version13Statements() const;
    QStringList version14Statements() const;
    QStringList version15Statements() const;
    QStringList version16Statements() const;
    QStringList version18Statements() const;
    QStringList version19Statements() const;
    QStringList version21Statements() const;
    QStringList version22Statements() const;
    QStringList version23Statements() const;
    QStringList version25Statements() const;
    QStringList version27Statements() const;
    QStringList version28Statements() const;

    bool m_postgres;
};
