#pragma once

#include <optional>
#include <QStringList>
#include <QStringView>

// One record of separated values, and the line of the text it starts on (from 1).
struct SeparatedRecord
{
    int line = 0;
    QStringList fields;
};

// Records of fields separated by one character, as spreadsheets and exchanges write them: a
// field that begins with a quote (after blanks) runs to its closing quote, a doubled quote
// inside standing for one, and may hold the separator and line breaks; a quote elsewhere is an
// ordinary character. A record ends at a line break (CR LF or LF); blank lines are skipped.
class SeparatedValues
{
public:
    enum class Blanks { Kept, Trimmed }; // around a field that is not quoted

    SeparatedValues(QStringView text, QChar separator, Blanks blanks)
        : m_text(text), m_separator(separator), m_blanks(blanks)
    {
    }

    // The next record, or nothing at the end of the text.
    std::optional<SeparatedRecord> next();
    // The line where a quote opened and the text ended before it closed; 0 when none did.
    int openQuoteLine() const { return m_openQuoteLine; }

private:
    QStringView m_text;
    QChar m_separator;
    Blanks m_blanks;
    qsizetype m_position = 0;
    int m_line = 1;
    int m_openQuoteLine = 0;
};

// The fields of one line, blanks around unquoted ones trimmed; one empty field for a blank line.
QStringList splitSeparated(QStringView line, QChar separator);
