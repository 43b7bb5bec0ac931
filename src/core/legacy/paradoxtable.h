#pragma once

#include <memory>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

struct px_doc;

// A Paradox table of an older installation, read with pxlib. Text comes out of the table's own
// code page; dates as QDate, times as QTime, numbers as qint64, an empty field as a null
// QVariant. Every failure throws Failure naming the file.
class ParadoxTable
{
public:
    explicit ParadoxTable(const QString &path);
    ~ParadoxTable();
    ParadoxTable(const ParadoxTable &) = delete;
    ParadoxTable &operator=(const ParadoxTable &) = delete;

    const QString &path() const { return m_path; }
    int recordCount() const;
    // The fields' names in lower case, a character outside ASCII as '?' (a name's code page is
    // not known).
    const QStringList &fieldNames() const { return m_fieldNames; }
    // The record's raw bytes: what identifies it whatever is done with its text.
    QByteArray rawRecord(int number) const;
    QVariantList record(int number) const;

private:
    [[noreturn]] void fail(const QString &what) const;

    struct CloseDocument
    {
        void operator()(px_doc *doc) const;
    };

    QString m_path;
    std::unique_ptr<px_doc, CloseDocument> m_doc;
    QStringList m_fieldNames;
};
