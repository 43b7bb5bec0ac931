#include "record/windows1252.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// 0x80 to 0x9F; the five bytes that Windows-1252 leaves undefined keep their own code.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isAscii(QByteArrayView bytes)
{
    std::uint64_t high = 0;
    qsizetype at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        high |= word;
    }
    for (; at < bytes.size(); ++at)
        high |= static_cast<unsigned char>(bytes[at]);
    return (high & 0x8080808080808080u) == 0;
}

} // namespace

QString fromWindows1252(QByteArrayView bytes)
{
    // Records seldom hold a byte from 0x80 to 0x9F: without one the bytes are Latin-1, which Qt
    // converts many at a time. Most hold none above 0x7F, which eight bytes at a time tell.
    if (!bytes.isEmpty() && isAscii(bytes))
        return QString::fromLatin1(bytes);
    bool highControl = false;
    for (char byte : bytes)
        highControl |= static_cast<unsigned char>(byte) - 0x80u < 0x20u;
    if (!highControl && !bytes.isEmpty())
        return QString::fromLatin1(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        *out++ = (code >= 0x80 && code < 0xA0) ? kHighControls[code - 0x80] : char16_t(code);
    }
    return text;
}

QByteArray toWindows1252(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const char16_t code = c.unicode();
        char byte = '?';
        if (code < 0x80 || (code >= 0xA0 && code < 0x100)) {
            byte = char(code);
        } else {
            for (std::size_t i = 0; i < kHighControls.size(); ++i) {
                if (kHighControls[i] == code)
                    byte = char(0x80 + i);
            }
        }
        bytes += byte;
    }
    return bytes;
}
