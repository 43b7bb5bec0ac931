/*
 * Runs the keys' own read functions outside a normal load: with no values, to learn a key's shape,
 * and with typed text, to gather problems per key and for the input settings together.
 */
#include "settings/keyvalues.h"

#include "settings/settingsreader.h"

#include <QRegularExpression>

ValueShape valueShape(const SettingsKey &key)
{
    ValueShape shape;
    QStringList ignored;
    // The empty hash holds no key, so the read function records its shape and finds no value to
    // store or refuse.
    SettingsReader reader(QHash<QString, QString>(), ignored);
    reader.describeInto(&shape);
    AppSettings scratch;
    key.read(reader, key.path(), scratch);
    return shape;
}

QString keyLabel(const SettingsKey &key)
{
    if (!key.label.isEmpty())
        return key.label;
    QString words =
        key.meaning.section(QRegularExpression(QStringLiteral("[,:;(]")), 0, 0).trimmed();
    if (words.isEmpty())
        return key.key;
    words[0] = words[0].toUpper();
    return words;
}

TypedCheck checkTyped(const QHash<QString, QString> &typed)
{
    TypedCheck check;
    AppSettings settings;
    for (const SettingsKey &key : settingsKeys()) {
        // A fresh list per key ties the problems to that key; `settings` is shared by the whole
        // loop so that later keys see earlier values.
        QStringList problems;
        SettingsReader reader(typed, problems);
        key.read(reader, key.path(), settings);
        if (!problems.isEmpty())
            check.byKey.insert(key.path(), problems);
    }
    check.together = settings.input.problems();
    return check;
}
