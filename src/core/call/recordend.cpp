#include "call/recordend.h"

#include <algorithm>
#include <QStringList>
#include <utility>

namespace {

// Framing bytes as makers' manuals name them.
constexpr std::pair<char, const char *> kFramingBytes[] = {
    {'\r', "CR"}, {'\n', "LF"}, {'\x02', "STX"}, {'\x03', "ETX"}, {'\x04', "EOT"}};

} // namespace

qsizetype RecordEnd::lastIn(QByteArrayView bytes) const
{
    qsizetype last = -1;
    for (const char end : ends)
        last = std::max(last, bytes.lastIndexOf(end));
    return last;
}

qsizetype RecordEnd::countIn(QByteArrayView bytes) const
{
    qsizetype count = 0;
    for (const char end : ends)
        count += bytes.count(end);
    return count;
}

QString framingByteName(char byte)
{
    for (const auto &[value, name] : kFramingBytes) {
        if (value == byte)
            return QLatin1String(name);
    }
    return QStringLiteral("%1").arg(uchar(byte), 2, 16, QChar(u'0')).toUpper();
}

std::optional<char> framingByteNamed(QStringView name)
{
    for (const auto &[value, known] : kFramingBytes) {
        if (name == QLatin1String(known))
            return value;
    }
    bool ok = false;
    const int value = name.size() == 2 ? name.toInt(&ok, 16) : -1;
    return ok ? std::optional(char(value)) : std::nullopt;
}

QString recordEndName(const RecordEnd &end)
{
    QStringList names;
    for (const char byte : end.ends) {
        names << (byte == '\n' && end.dropCarriageReturn ? QStringLiteral("CRLF")
                                                         : framingByteName(byte));
    }
    return names.join(u',');
}
