#pragma once

#include <optional>
#include <QString>
#include <QStringList>

// The settings file as text, for a program that changes some keys and keeps the rest as the
// person who wrote it left it: comments, blank lines, keys it does not know, their order.
class SettingsFile
{
public:
    explicit SettingsFile(QString path);

    // Reads the file; a file that does not exist is empty. Throws Failure.
    void load();
    const QString &path() const { return m_path; }

    // The key's value as written, unquoted; nothing when the file does not have it.
    std::optional<QString> value(const QString &group, const QString &key) const;
    // Writes the key in its group, in its line when it has one; an empty value removes the key,
    // so that its default holds. Throws Failure for a value with a line break.
    void setValue(const QString &group, const QString &key, const QString &value);

    QString text() const { return m_lines.join(u'\n') + u'\n'; }
    // Writes the text whole to a temporary file beside the settings file and puts it in its
    // place, with the permissions the file had. Throws Failure.
    void save() const;
    // The same text in another file, as save() would write it. Throws Failure.
    void saveAs(const QString &path) const;
    // What the program would say of this text were it the settings file: each bad value with
    // its key, named by this file's path. Throws Failure.
    QStringList problems() const;

private:
    struct Place
    {
        qsizetype groupLine = -1; // the [Group] line; -1: no such group
        qsizetype keyLine = -1;   // the key's line; -1: not in the group
        qsizetype groupEnd = 0;   // the line after the group's last key
    };
    Place find(const QString &group, const QString &key) const;

    QString m_path;
    QStringList m_lines;
};
