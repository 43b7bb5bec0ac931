#include "call/separatedvalues.h"

namespace {

// Spaces and control characters: what exchanges pad their fields with.
bool isBlank(QChar c)
{
    return c.unicode() < 33;
}

QString trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text.toString();
}

} // namespace

std::optional<SeparatedRecord> SeparatedValues::next()
{
    SeparatedRecord record{m_line, {}};
    QString field;
    bool inQuotes = false;
    bool quoted = false;
    bool anything = false; // the record has a character or a separator
    int quoteLine = 0;
    auto endField = [&] {
        record.fields << (quoted || m_blanks == Blanks::Kept ? field : trimmedBlanks(field));
        field.clear();
        quoted = false;
    };
    while (m_position < m_text.size()) {
        const QChar c = m_text[m_position++];
        if (inQuotes) {
            if (c != u'"') {
                if (c == u'\n')
                    ++m_line;
                field += c;
            } else if (m_position < m_text.size() && m_text[m_position] == u'"') {
                field += c;
                ++m_position;
            } else {
                inQuotes = false;
            }
        } else if (c == m_separator) {
            endField();
            anything = true;
        } else if (c == u'\n') {
            ++m_line;
            if (anything) {
                endField();
                return record;
            }
            record.line = m_line;
        } else if (c == u'\r' && m_position < m_text.size() && m_text[m_position] == u'\n') {
            // Ends a line with the LF that follows.
        } else if (c == u'"' && trimmedBlanks(field).isEmpty()) {
            field.clear();
            inQuotes = true;
            quoted = true;
            anything = true;
            quoteLine = m_line;
        } else {
            field += c;
            anything = true;
        }
    }
    if (inQuotes)
        m_openQuoteLine = quoteLine;
    if (!anything)
        return std::nullopt;
    endField();
    return record;
}

QStringList splitSeparated(QStringView line, QChar separator)
{
    const auto record = SeparatedValues(line, separator, SeparatedValues::Blanks::Trimmed).next();
    return record ? record->fields : QStringList{QString()};
}
