#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// What ends a record on the line: any of some bytes (CR, LF, ETX...); with CRLF, an LF whose CR
// before it is dropped.
struct RecordEnd
{
    QByteArray ends = QByteArrayLiteral("\r");
    bool dropCarriageReturn = false;

    static RecordEnd cr() { return {}; }
    static RecordEnd lf() { return {QByteArrayLiteral("\n"), false}; }
    static RecordEnd crlf() { return {QByteArrayLiteral("\n"), true}; }
    // Where the last end in the bytes is, or -1.
    qsizetype lastIn(QByteArrayView bytes) const;
    qsizetype countIn(QByteArrayView bytes) const;

    friend bool operator==(const RecordEnd &, const RecordEnd &) = default;
};

// As a layout file writes it: "CR", "CRLF", "ETX,LF", "1E".
QString recordEndName(const RecordEnd &end);
// The name of a framing byte: CR, LF, STX, ETX, EOT, else two hex digits.
QString framingByteName(char byte);
// A framing byte by its name or its two hex digits.
std::optional<char> framingByteNamed(QStringView name);
