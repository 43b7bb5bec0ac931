#pragma once

#include "record/recordlayout.h"

#include <QMap>
#include <QString>

// Reads a layout file's text into a RecordLayout: the keys of each group in layoutparser.cpp,
// the places and formats of [Fields] and [Calls] in layoutfields.cpp, what holds only across keys
// in layoutchecks.cpp.
class LayoutParser
{
public:
    LayoutParser(const QString &name, const QString &origin);

    RecordLayout parse(const QString &text);

private:
    struct Entry
    {
        QString group;
        QString key;
        QString value;
        qsizetype line = 0;
    };

    void at(const Entry &entry);
    [[noreturn]] void fault(const QString &reason) const;
    int number(const QString &text, int minimum, const QString &what) const;
    QRegularExpression expression(const QString &text) const;
    void layoutKey(const QString &value);

    FieldPlace place(const QString &value, bool difference, QString &rest) const;
    FieldPlace fixedPlace(const QString &text, const QString &value) const;
    QStringList namedGroups() const;
    void fieldKey(const QString &value);
    void callKeyField(const QString &value);
    void readFormat(CallField which, FieldSpec &spec) const;
    void refuseTextFormat(CallField which, const QString &format) const;
    void callsKey(const QString &value);

    void checkLayout();
    void checkFields();
    void checkOverlaps();

    RecordLayout m_layout;
    QString m_origin;
    qsizetype m_line = 0;
    qsizetype m_fieldsLine = 0;
    QString m_key;
    QMap<QString, qsizetype> m_layoutKeys; // each [Layout] key's line
    QMap<QString, qsizetype> m_fieldLines; // each plain [Fields] key's line
    DateOrder m_dateOrder = DateOrder::AsFormat;
};
