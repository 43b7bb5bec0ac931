#include "record/layoutparser.h"

void LayoutParser::checkLayout()
{
    const auto only = [&](const QString &key, RecordLayout::Format format, const QString &name) {
        if (!m_layoutKeys.contains(key) || m_layout.format == format)
            return;
        m_line = m_layoutKeys.value(key);
        m_key = key;
        fault(QStringLiteral("%1 só vale com format=%2").arg(key, name));
    };
    only(QStringLiteral("separator"), RecordLayout::Format::Separated, QStringLiteral("separated"));
    only(QStringLiteral("length"), RecordLayout::Format::Fixed, QStringLiteral("fixed"));
    only(QStringLiteral("header"), RecordLayout::Format::Separated, QStringLiteral("separated"));
    only(QStringLiteral("pattern"), RecordLayout::Format::Pattern, QStringLiteral("pattern"));
    if (m_layout.format == RecordLayout::Format::Pattern &&
        !m_layoutKeys.contains(QStringLiteral("pattern"))) {
        m_line = m_layoutKeys.value(QStringLiteral("format"));
        m_key = QStringLiteral("format");
        fault(QStringLiteral("format=pattern pede a chave pattern em [Layout]"));
    }
}

void LayoutParser::checkFields()
{
    // A missing field is told at the group that should hold it.
    m_line = std::max<qsizetype>(m_fieldsLine, 1);
    m_key.clear();
    for (const CallField required : {CallField::DataFinal, CallField::HoraFinal}) {
        if (!m_layout.field(required).present)
            fault(QStringLiteral("falta o campo %1 em [Fields]").arg(callFieldKey(required)));
    }
    checkOverlaps();
    m_layout.setDateOrder(m_dateOrder);
}

// Two fields over the same characters or column are a slip, but for a date and a time
// printed together and a duration that is their difference with another moment.
void LayoutParser::checkOverlaps()
{
    const bool fixed = m_layout.format == RecordLayout::Format::Fixed;
    if (!fixed && m_layout.format != RecordLayout::Format::Separated)
        return;
    const auto dateAndTime = [](CallField a, CallField b) {
        return (a == CallField::DataFinal && b == CallField::HoraFinal) ||
               (a == CallField::HoraFinal && b == CallField::DataFinal);
    };
    for (int first = 0; first < kCallFieldCount; ++first) {
        const FieldSpec &a = m_layout.fields[size_t(first)];
        for (int second = first + 1; second < kCallFieldCount && a.present; ++second) {
            const FieldSpec &b = m_layout.fields[size_t(second)];
            // A difference of two moments reads the date's and time's own characters.
            if (!b.present || dateAndTime(CallField(first), CallField(second)) ||
                a.place.minus > 0 || b.place.minus > 0)
                continue;
            const bool overlap =
                fixed ? a.place.start < b.place.start + b.place.length &&
                            b.place.start < a.place.start + a.place.length
                      : a.place.start == b.place.start && a.place.name == b.place.name;
            if (!overlap)
                continue;
            m_line = m_fieldLines.value(callFieldKey(CallField(second)));
            m_key = callFieldKey(CallField(second));
            fault(QStringLiteral("o campo ocupa %1 que o campo %2 já ocupa")
                      .arg(fixed ? QStringLiteral("caracteres") : QStringLiteral("a coluna"),
                           callFieldKey(CallField(first))));
        }
    }
}
