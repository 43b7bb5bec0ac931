/*
 * Turns the text of a key, from the settings file or from typed values, into a member of the
 * settings. The methods with a target record the shape they expect, then ask text() for the key;
 * an absent key changes nothing, and a good value goes into the target. A refused value goes to
 * report(), while peers() and addresses() drop single items through reportItem(). Recording the
 * shape first lets a caller learn it from a reader that has no values. reportUnknownKeys() works
 * the other way, from the keys in the file to those the program knows.
 */
#include "settings/settingsreader.h"

#include "call/quotedtext.h"
#include "common/mailaddress.h"

#include <algorithm>
#include <QRegularExpression>

namespace {

// As the file writes them: "1-5,7".
QString weekdaysText(QList<int> days)
{
    // The list is a copy, so sorting leaves the caller's order alone; runs can only be found in
    // sorted days.
    std::sort(days.begin(), days.end());
    QStringList parts;
    for (qsizetype first = 0; first < days.size();) {
        qsizetype last = first;
        // Extends the run while the next day follows on: 1,2,3,4,5,7 gives a run from 1 to 5, then
        // 7 alone.
        while (last + 1 < days.size() && days[last + 1] == days[last] + 1)
            ++last;
        parts << (last == first ? QString::number(days[first])
                                : QStringLiteral("%1-%2").arg(days[first]).arg(days[last]));
        first = last + 1;
    }
    return parts.join(u',');
}

} // namespace

void SettingsReader::shape(ValueShape::Kind kind, int minimum, int maximum,
                           const QStringList &spellings)
{
    // Kept for report(), which words its reason from the shape of the latest read; a method that
    // skips this call would report with the shape of the key before.
    m_last = ValueShape{kind, minimum, maximum, spellings};
    if (m_describe)
        *m_describe = m_last;
}

std::optional<QString> SettingsReader::text(const QString &key)
{
    if (m_typed) {
        // A key present with an empty text gives an empty string, not nullopt; callers treat the
        // two differently.
        const auto found = m_typed->constFind(key);
        return found == m_typed->constEnd() ? std::nullopt : std::optional(*found);
    }
    if (!m_settings.contains(key))
        return std::nullopt;
    const QVariant value = m_settings.value(key);
    // An unquoted comma makes QSettings read a list.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

void SettingsReader::number(const QString &key, int minimum, int maximum, int &target)
{
    shape(ValueShape::Kind::Number, minimum, maximum);
    const auto value = text(key);
    if (!value)
        return;
    bool ok = false;
    // toInt() also fails on a number too large for an int, so such a value is reported and does
    // not wrap into the range.
    const int parsed = value->trimmed().toInt(&ok);
    if (ok && parsed >= minimum && parsed <= maximum)
        target = parsed;
    else
        report(key, *value, QString::number(target));
}

void SettingsReader::word(const QString &key, QString &target)
{
    shape(ValueShape::Kind::Word);
    const auto value = text(key);
    if (!value)
        return;
    // An empty value is an error here, not a way to clear the target.
    if (value->trimmed().isEmpty())
        report(key, *value, target);
    else
        target = value->trimmed();
}

void SettingsReader::digits(const QString &key, int least, int most, QString &target)
{
    shape(ValueShape::Kind::Digits, least, most);
    const auto value = text(key);
    if (!value)
        return;
    const QString trimmed = value->trimmed();
    // Compared with 0 to 9 because QChar::isDigit() accepts digits of other scripts. An empty text
    // passes this test, so the least length decides whether it is valid.
    const bool allDigits =
        std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (allDigits && trimmed.size() >= least && trimmed.size() <= most)
        target = trimmed;
    else
        report(key, *value, target);
}

void SettingsReader::character(const QString &key, QChar &target)
{
    shape(ValueShape::Kind::Character);
    const auto value = text(key);
    if (!value)
        return;
    // Not trimmed, since a space can itself be the separator.
    if (value->size() == 1)
        target = value->front();
    else
        report(key, *value, QString(target));
}

void SettingsReader::report(const QString &key, const QString &value, const QString &fallback,
                            const QString &why)
{
    // Typed values are judged beside their field, so the message leaves out file, key and fallback
    // and gives the reason, which the message for a file does not include.
    if (m_typed) {
        const QString expected = m_last.expected();
        const QString reason = !why.isEmpty() ? why
                               : expected.isEmpty()
                                   ? QString()
                                   : QStringLiteral("o valor deve ser ") + expected;
        m_problems << (reason.isEmpty()
                           ? QStringLiteral("%1 não serve.").arg(quotedText(value))
                           : QStringLiteral("%1 não serve: %2.").arg(quotedText(value), reason));
        return;
    }
    const qsizetype slash = key.indexOf(u'/');
    m_problems << QStringLiteral("Configuração inválida em %1: [%2] %3 = %4; "
                                 "usado o padrão \"%5\".")
                      .arg(m_path, key.left(slash), key.mid(slash + 1), quotedText(value),
                           fallback);
}

void SettingsReader::reportItem(const QString &key, const QString &item, const QString &isNot)
{
    if (m_typed) {
        m_problems << QStringLiteral("%1 %2.").arg(quotedText(item), isNot);
        return;
    }
    m_problems << QStringLiteral("Configuração inválida em %1: [%2] %3: %4 %5; ficou de fora.")
                      .arg(m_path, key.section(u'/', 0, 0), key.section(u'/', 1), quotedText(item),
                           isNot);
}

void SettingsReader::peers(const QString &key, QList<QPair<QHostAddress, int>> &target)
{
    shape(ValueShape::Kind::Peers);
    const auto value = text(key);
    if (!value)
        return;
    for (const QString &entry : value->split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        const auto range =
            trimmed.contains(u'/')
                ? QHostAddress::parseSubnet(trimmed)
                : QPair<QHostAddress, int>(
                      QHostAddress(trimmed),
                      QHostAddress(trimmed).protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32);
        if (range.first.isNull()) {
            reportItem(key, trimmed,
                       QStringLiteral("não é um endereço nem uma faixa (endereço/prefixo)"));
        } else {
            // Added to what the target already holds; this method does not clear it.
            target << range;
        }
    }
}

void SettingsReader::hours(const QString &key, int &from, int &to)
{
    shape(ValueShape::Kind::Hours);
    const auto value = text(key);
    if (!value)
        return;
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("\\s*(\\d{1,2}):(\\d{2})\\s*-\\s*(\\d{1,2}):(\\d{2})\\s*")));
    const QRegularExpressionMatch match = pattern.match(*value);
    // Minutes since midnight, or -1 when the text does not match: "8:00-18:00" gives 480 and 1080.
    const int start =
        match.hasMatch() ? match.captured(1).toInt() * 60 + match.captured(2).toInt() : -1;
    const int end =
        match.hasMatch() ? match.captured(3).toInt() * 60 + match.captured(4).toInt() : -1;
    // The end may be 24:00 (1440) but the start may not. An end before the start is accepted, as
    // in 22:00-06:00 (1320 and 360); equal times are refused. Minutes are checked apart because
    // 8:75 would otherwise pass as 555.
    if (start < 0 || start >= 24 * 60 || match.captured(2).toInt() > 59 || end > 24 * 60 ||
        match.captured(4).toInt() > 59 || start == end) {
        const auto clock = [](int minute) {
            return QStringLiteral("%1:%2")
                .arg(minute / 60, 2, 10, QChar(u'0'))
                .arg(minute % 60, 2, 10, QChar(u'0'));
        };
        report(key, *value, clock(from) + u'-' + clock(to));
        return;
    }
    from = start;
    to = end;
}

void SettingsReader::weekdays(const QString &key, QList<int> &target)
{
    shape(ValueShape::Kind::Weekdays);
    const auto value = text(key);
    if (!value)
        return;
    // Gathered apart, so that a bad part further on leaves the target whole.
    QList<int> days;
    for (const QString &part : value->split(u',', Qt::SkipEmptyParts)) {
        // A single day gives a list of one, whose front and back are the same: "3" runs from 3 to
        // 3. "1-" fails on its empty end, and "6-2" is refused for running backwards.
        const QStringList ends = part.trimmed().split(u'-');
        bool firstOk = false;
        bool lastOk = false;
        const int first = ends.front().trimmed().toInt(&firstOk);
        const int last = ends.back().trimmed().toInt(&lastOk);
        if (ends.size() > 2 || !firstOk || !lastOk || first < 1 || last > 7 || first > last) {
            report(key, *value, weekdaysText(target));
            return;
        }
        for (int day = first; day <= last; ++day) {
            // Overlapping parts such as "1-3,2-5" give each day once.
            if (!days.contains(day))
                days << day;
        }
    }
    if (days.isEmpty()) {
        report(key, *value, weekdaysText(target));
        return;
    }
    target = days;
}

void SettingsReader::reportUnknownKeys(const QSet<QString> &known)
{
    for (const QString &key : m_settings.allKeys()) {
        if (known.contains(key))
            continue;
        // QSettings gives keys of [General] without a group, so there is no slash; mid(0) then
        // takes the whole key.
        const qsizetype slash = key.indexOf(u'/');
        m_problems << QStringLiteral("Chave desconhecida em %1: [%2] %3; ela foi ignorada.")
                          .arg(m_path, slash < 0 ? QStringLiteral("General") : key.left(slash),
                               key.mid(slash + 1));
    }
}

std::optional<QStringList> SettingsReader::list(const QString &key)
{
    const auto value = text(key);
    if (!value)
        return std::nullopt;
    QStringList items;
    for (const QString &item : value->split(u',')) {
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    }
    return items;
}

void SettingsReader::words(const QString &key, QStringList &target)
{
    shape(ValueShape::Kind::Words);
    // A value that is present but empty gives an empty list, which clears the target.
    if (const auto items = list(key))
        target = *items;
}

void SettingsReader::words(const QString &key,
                           const std::function<std::optional<QString>(const QString &)> &spelled,
                           QStringList &target)
{
    shape(ValueShape::Kind::Words);
    const auto items = list(key);
    if (!items)
        return;
    QStringList accepted;
    for (const QString &item : *items) {
        const std::optional<QString> spelling = spelled(item);
        if (!spelling) {
            // One refused word rejects the whole value, and the target stays as it was. The text
            // is there to be read again, since list() has just found it.
            report(key, *text(key), target.join(u','));
            return;
        }
        accepted << *spelling;
    }
    target = accepted;
}

void SettingsReader::addresses(const QString &key, QStringList &target)
{
    shape(ValueShape::Kind::Addresses);
    const auto items = list(key);
    if (!items)
        return;
    // Cleared only once the key is known to be present. Bad addresses are left out one by one, so
    // the list can end up empty.
    target.clear();
    for (const QString &address : *items) {
        if (isMailAddress(address))
            target << address;
        else
            reportItem(key, address, QStringLiteral("não é um endereço de e-mail"));
    }
}

bool isLoopbackHost(const QString &host)
{
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}
