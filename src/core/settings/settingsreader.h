#pragma once

#include "input/serial/portsettings.h"
#include "settings/valueshape.h"

#include <functional>
#include <optional>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <span>
#include <vector>

// Reads the keys of an INI settings file, each by its kind of value. A bad value is reported
// with the file, the key, the value and the default kept in its place.
// Whether the host name is this machine: localhost or a loopback address.
bool isLoopbackHost(const QString &host);

class SettingsReader
{
public:
    SettingsReader(const QString &path, QStringList &problems)
        : m_settings(path, QSettings::IniFormat), m_path(path), m_problems(problems)
    {
    }

    // Reads values as typed ("Group/key" to the text) rather than a file: each bad one is
    // reported as what it should be, for the field it was typed in.
    SettingsReader(QHash<QString, QString> typed, QStringList &problems)
        : m_settings(QString(), QSettings::IniFormat), m_problems(problems),
          m_typed(std::move(typed))
    {
    }

    bool unreadable() const { return m_settings.status() != QSettings::NoError; }
    // Each reading method says here what it reads: its kind, limits and spellings.
    void describeInto(ValueShape *shape) { m_describe = shape; }

    std::optional<QString> text(const QString &key);

    template <typename T>
    void choice(const QString &key, std::span<const Spelling<T>> spellings, T &target)
    {
        std::vector<std::pair<QString, T>> accepted;
        for (const Spelling<T> &spelling : spellings)
            accepted.emplace_back(spelling.fileSpelling(), spelling.value);
        choice(key, accepted, target);
    }

    // Looks the value up in a table of accepted spellings.
    template <typename T>
    void choice(const QString &key, const std::vector<std::pair<QString, T>> &accepted, T &target)
    {
        QStringList spellings;
        for (const auto &accepting : accepted)
            spellings << accepting.first;
        const bool yesNo =
            spellings == QStringList{QStringLiteral("false"), QStringLiteral("true")};
        shape(yesNo ? ValueShape::Kind::YesNo : ValueShape::Kind::Choice, 0, 0, spellings);
        const auto value = text(key);
        if (!value)
            return;
        for (const auto &[spelling, meaning] : accepted) {
            if (value->compare(spelling, Qt::CaseInsensitive) == 0) {
                target = meaning;
                return;
            }
        }
        QString fallback;
        for (const auto &[spelling, meaning] : accepted) {
            if (meaning == target) {
                fallback = spelling;
                break;
            }
        }
        report(key, *value, fallback);
    }

    void number(const QString &key, int minimum, int maximum, int &target);
    void word(const QString &key, QString &target);
    // Only digits, from `least` to `most` of them (none when least is 0).
    void digits(const QString &key, int least, int most, QString &target);
    void character(const QString &key, QChar &target);
    // Addresses or ranges (address/prefix), comma-separated; a bad one is reported and left out.
    void peers(const QString &key, QList<QPair<QHostAddress, int>> &target);
    // "HH:MM-HH:MM", 24:00 allowed as an end.
    void hours(const QString &key, int &from, int &to);
    // "1-5", "1-5,7": days of the week, Monday 1.
    void weekdays(const QString &key, QList<int> &target);
    // Comma-separated words, "LDI,VC3".
    void words(const QString &key, QStringList &target);
    // The same, each word as `spelled` writes it ("ldi" → "LDI"); a word it gives nothing for
    // refuses the whole value, reported with the words kept in its place.
    void words(const QString &key,
               const std::function<std::optional<QString>(const QString &)> &spelled,
               QStringList &target);
    // Comma-separated mail addresses; a bad one is reported and left out.
    void addresses(const QString &key, QStringList &target);

    // `why`: what the value should have been, when it is more than its shape says.
    void report(const QString &key, const QString &value, const QString &fallback,
                const QString &why = {});
    // Every key of the file that is not one of these ("Group/key"): a typing error, or a key
    // that does not belong there (a password, say).
    void reportUnknownKeys(const QSet<QString> &known);

private:
    // A comma-separated value's items, trimmed; none when the key is absent.
    std::optional<QStringList> list(const QString &key);
    void shape(ValueShape::Kind kind, int minimum = 0, int maximum = 0,
               const QStringList &spellings = {});
    // One bad item of a list, left out: the file's words, or the typed value's.
    void reportItem(const QString &key, const QString &item, const QString &isNot);

    QSettings m_settings;
    QString m_path;
    QStringList &m_problems;
    std::optional<QHash<QString, QString>> m_typed;
    ValueShape m_last; // of the key being read
    ValueShape *m_describe = nullptr;
};
