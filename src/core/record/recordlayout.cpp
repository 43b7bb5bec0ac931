#include "record/recordlayout.h"

#include "call/callcolumns.h"
#include "call/direction.h"
#include "call/duration.h"
#include "call/separatedvalues.h"
#include "common/countedtext.h"

#include "record/fieldtime.h"

#include <algorithm>
#include <limits>
#include <QDateTime>

static_assert(callColumnOf(CallField::TipoChamada) == CallColumn::TipoChamada &&
              callColumnOf(CallField::Duracao) == CallColumn::Duracao);

namespace {

bool isFiller(QChar c)
{
    return c.unicode() < 33;
}

QString trimmedFillers(QStringView text)
{
    while (!text.isEmpty() && isFiller(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isFiller(text.back()))
        text.chop(1);
    return text.toString();
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

DecodedLine rejected(const QString &reason)
{
    return {.call = std::nullopt, .notice = reason, .reason = reason};
}

class RecordText
{
public:
    RecordText(const RecordLayout &layout, QStringView line) : m_layout(layout), m_line(line)
    {
        if (layout.format == RecordLayout::Format::Separated)
            m_columns = splitSeparated(line, layout.separator);
        else if (layout.format == RecordLayout::Format::Pattern)
            m_match = layout.recordPattern.match(line);
    }

    bool matches() const { return m_match.hasMatch(); }
    qsizetype columns() const { return m_columns.size(); }

    // The column of a separated place, 1-based; 0 for a name the header did not give.
    int column(int number, const QString &name) const
    {
        return name.isEmpty() ? number : m_layout.headerColumns.value(name, 0);
    }

    // A column the header did not name is there, empty: a release with fewer fields reads.
    bool has(const FieldPlace &place) const
    {
        if (m_layout.format != RecordLayout::Format::Separated)
            return true;
        return column(place.start, place.name) <= m_columns.size() &&
               column(place.minus, place.minusName) <= m_columns.size();
    }

    QString at(const FieldPlace &place) const
    {
        switch (m_layout.format) {
        case RecordLayout::Format::Fixed:
            if (place.start - 1 >= m_line.size())
                return {};
            return trimmedFillers(
                m_line.sliced(place.start - 1,
                              std::min<qsizetype>(place.length, m_line.size() - place.start + 1)));
        case RecordLayout::Format::Separated:
            return m_columns.value(column(place.start, place.name) - 1);
        case RecordLayout::Format::Pattern:
            return trimmedFillers(m_match.capturedView(place.group));
        case RecordLayout::Format::Classic:
            break;
        }
        return {};
    }

    QString minusAt(const FieldPlace &place) const
    {
        if (m_layout.format == RecordLayout::Format::Fixed)
            return at({place.minus, place.minusLength, 0, 0, {}, {}, {}});
        return m_columns.value(column(place.minus, place.minusName) - 1);
    }

private:
    const RecordLayout &m_layout;
    QStringView m_line;
    QStringList m_columns;
    QRegularExpressionMatch m_match;
};

// Whether the record matches every test of the rule; `marker` is what the first one matched.
bool holds(const RecordText &text, const CallRule &rule, QRegularExpressionMatch &marker)
{
    if (!text.has(rule.place))
        return false;
    marker = rule.pattern.match(text.at(rule.place));
    if (!marker.hasMatch())
        return false;
    return std::all_of(rule.alsoTests.begin(), rule.alsoTests.end(), [&](const FieldTest &test) {
        return text.has(test.place) && test.pattern.match(text.at(test.place)).hasMatch();
    });
}

DecodedLine skippedLine()
{
    return {.call = std::nullopt, .notice = {}, .reason = {}, .skipped = true};
}

} // namespace

QString callFieldKey(CallField field)
{
    return callColumn(callColumnOf(field)).key.toString();
}

int callFieldWidth(CallField field)
{
    return callColumn(callColumnOf(field)).width;
}

std::optional<QString> storedDuration(const QString &text, const QString &format)
{
    if (format.isEmpty() || format == u"text")
        return text;
    const auto seconds = durationInSeconds(text, format);
    if (!seconds)
        return std::nullopt;
    return durationText(*seconds);
}

const RecordLayout &RecordLayout::classic()
{
    static const RecordLayout layout = [] {
        RecordLayout classic;
        classic.name = kClassicLayoutName;
        classic.exchange = QStringLiteral("registro de 65 caracteres terminado por CR");
        classic.length = int(kCallRecordLength);
        return classic;
    }();
    return layout;
}

int directionIndex(QStringView direction)
{
    for (int index = 0; index < 3; ++index) {
        if (Direction::kCodes[index] == direction)
            return index;
    }
    return -1;
}

DecodedLine RecordLayout::decode(QStringView line, const RegionalSettings &regional,
                                 QDate today) const
{
    for (const QRegularExpression &pattern : ignore) {
        if (pattern.match(line).hasMatch())
            return skippedLine();
    }
    if (format == Format::Classic)
        return decodeCallRecord(line, regional, today);

    if (recordStart) {
        const qsizetype start = line.lastIndexOf(QChar(char16_t(uchar(*recordStart))));
        if (start >= 0)
            line = line.sliced(start + 1);
    }
    // Control bytes come before a record: a page break before a page's first line, framing
    // bytes an exchange sends ahead of each record (DLE STX). A tab may be a separator.
    while (!line.isEmpty() && line.front().unicode() < 0x20 && line.front() != u'\t')
        line = line.sliced(1);
    if (line.trimmed().isEmpty())
        return skippedLine();
    if (format == Format::Fixed && length > 0 && line.size() != length) {
        return rejected(QStringLiteral("Comprimento %1; um bilhete do leiaute %2 tem %3 "
                                       "caracteres")
                            .arg(line.size())
                            .arg(name)
                            .arg(length));
    }
    if (format == Format::Separated && header.isValid() && !header.pattern().isEmpty() &&
        header.match(line).hasMatch()) {
        headerColumns.clear();
        const QStringList names = splitSeparated(line, separator);
        for (qsizetype column = 0; column < names.size(); ++column)
            headerColumns.insert(names[column], int(column) + 1);
        return skippedLine();
    }
    const RecordText text(*this, line);
    if (format == Format::Pattern && !text.matches())
        return rejected(QStringLiteral("A linha não tem a forma de um bilhete do leiaute ") + name);

    QString direction = otherwise;
    const CallRule *told = nullptr;
    QRegularExpressionMatch marker;
    for (const CallRule &rule : directionRules) {
        if (holds(text, rule, marker)) {
            direction = rule.direction;
            told = &rule;
            break;
        }
    }
    const int byDirection = directionIndex(direction);
    auto specOf = [&](CallField which) -> const FieldSpec & {
        if (byDirection >= 0 && directionFields[size_t(byDirection)][size_t(which)].present)
            return directionFields[size_t(byDirection)][size_t(which)];
        return fields[size_t(which)];
    };

    std::array<QString, kCallFieldCount> values;
    std::array<QString, kCallFieldCount> formats;
    std::optional<bool> secretly;
    if (secret) {
        QRegularExpressionMatch ignored;
        secretly = holds(text, *secret, ignored);
    }
    for (int index = 0; index < kCallFieldCount; ++index) {
        const auto which = CallField(index);
        const FieldSpec &spec = specOf(which);
        if (!spec.present)
            continue;
        if (!spec.place.name.isEmpty() && headerColumns.isEmpty()) {
            return rejected(QStringLiteral("A linha de títulos ainda não veio; o campo %1 é a "
                                           "coluna %2")
                                .arg(callFieldKey(which), spec.place.name));
        }
        if (!text.has(spec.place)) {
            return rejected(QStringLiteral("A linha tem %1; o campo %2 está na coluna %3")
                                .arg(countedText(text.columns(), u"coluna", u"colunas"))
                                .arg(callFieldKey(which))
                                .arg(std::max(spec.place.start, spec.place.minus)));
        }
        QString value = text.at(spec.place);
        formats[size_t(index)] = spec.format;
        if (spec.place.minus > 0) {
            // A time that is the difference of two others: Asterisk's ring time is the whole
            // call less the billed part.
            const QString partText = text.minusAt(spec.place);
            // NEC's NEAX prints a start and an end, and no duration.
            const bool moments = isMomentFormat(spec.format);
            const auto seconds = [&](const QString &text) -> std::optional<qint64> {
                if (!moments)
                    return durationInSeconds(text, spec.format);
                const auto moment = readMoment(text, spec.format, today);
                if (!moment)
                    return std::nullopt;
                return QDateTime(moment->first, moment->second, Qt::UTC).toSecsSinceEpoch();
            };
            const auto whole = seconds(value);
            const auto part = seconds(partText);
            value = whole && part && *whole >= *part ? QString::number(*whole - *part)
                                                     : value + u'-' + partText;
            formats[size_t(index)] = QStringLiteral("seconds");
        }
        if (which == CallField::NumeroDisc && told && told->place == spec.place)
            value = trimmedFillers(value.remove(marker.capturedStart(), marker.capturedLength()));
        // The dots a Panasonic prints for secret digits, before the number, make it too long
        // to keep and to price.
        if (which == CallField::NumeroDisc && secretly.value_or(false) &&
            secret->place == spec.place) {
            const QRegularExpressionMatch dots = secret->pattern.match(value);
            if (dots.hasMatch())
                value = trimmedFillers(value.remove(dots.capturedStart(), dots.capturedLength()));
        }
        if (!spec.pattern.pattern().isEmpty()) {
            const QRegularExpressionMatch match = spec.pattern.match(value);
            value = !match.hasMatch()                ? QString()
                    : match.lastCapturedIndex() >= 1 ? match.captured(1)
                                                     : match.captured(0);
        }
        values[size_t(index)] = value;
    }

    const QString &dateText = values[size_t(CallField::DataFinal)];
    const QString &dateFormat = formats[size_t(CallField::DataFinal)];
    const QString &timeText = values[size_t(CallField::HoraFinal)];
    const QString &timeFormat = formats[size_t(CallField::HoraFinal)];
    // One field with both is read once: a date and time format is the slow part of a record.
    std::optional<QDate> date;
    std::optional<QTime> time;
    if (dateText == timeText && dateFormat == timeFormat && dateFormat != u"regional" &&
        !dateFormat.contains(QStringLiteral("AP"), Qt::CaseInsensitive)) {
        if (const auto moment = readMoment(dateText, dateFormat, today))
            std::tie(date, time) = *moment;
    } else {
        date = readDate(dateText, dateFormat, regional, today);
        if (date)
            time = readTime(timeText, timeFormat, regional, today);
    }
    if (!date)
        return rejected(QStringLiteral("Data inválida no bilhete: ") + quoted(dateText));
    if (!time)
        return rejected(QStringLiteral("Hora inválida no bilhete: ") + quoted(timeText));
    // A record that prints no duration (an intercom call, say) keeps it empty.
    QString &duration = values[size_t(CallField::Duracao)];
    if (specOf(CallField::Duracao).present && !duration.isEmpty()) {
        const auto stored = storedDuration(duration, formats[size_t(CallField::Duracao)]);
        if (!stored)
            return rejected(QStringLiteral("Duração inválida no bilhete: ") + quoted(duration));
        duration = *stored;
    }
    std::optional<int> ring;
    const QString &ringText = values[size_t(CallField::Toque)];
    if (specOf(CallField::Toque).present && !ringText.isEmpty()) {
        const auto seconds = durationInSeconds(ringText, formats[size_t(CallField::Toque)]);
        if (!seconds || *seconds > std::numeric_limits<int>::max())
            return rejected(QStringLiteral("Tempo de toque inválido no bilhete: ") +
                            quoted(ringText));
        ring = int(*seconds);
    }
    for (int index = 0; index < kCallFieldCount; ++index) {
        const auto which = CallField(index);
        const int width = callFieldWidth(which);
        const QString &value = values[size_t(index)];
        if (width > 0 && value.size() > width) {
            return rejected(QStringLiteral("O campo %1 tem %2 caracteres (%3); a coluna guarda %4")
                                .arg(callFieldKey(which))
                                .arg(value.size())
                                .arg(quoted(value))
                                .arg(width));
        }
    }
    std::optional<bool> answered;
    if (!unanswered.isEmpty()) {
        QRegularExpressionMatch ignored;
        answered = std::none_of(unanswered.begin(), unanswered.end(),
                                [&](const CallRule &rule) { return holds(text, rule, ignored); });
    }
    QString key;
    for (const QList<FieldPlace> &choice : callKey) {
        QStringList parts;
        for (const FieldPlace &place : choice) {
            const QString part = text.has(place) ? text.at(place).trimmed() : QString();
            if (part.isEmpty())
                break;
            parts << part;
        }
        if (parts.size() == choice.size()) {
            key = parts.join(u' ');
            break;
        }
    }
    if (key.size() > callColumn(CallColumn::ChaveChamada).width) {
        return rejected(QStringLiteral("A chave da chamada tem %1 caracteres (%2); a coluna "
                                       "guarda %3")
                            .arg(key.size())
                            .arg(quoted(key))
                            .arg(callColumn(CallColumn::ChaveChamada).width));
    }
    return {.call = CallRow{.cod = 0,
                            .ramal = values[size_t(CallField::Ramal)],
                            .tronco = values[size_t(CallField::Tronco)],
                            .dataFinal = *date,
                            .horaFinal = *time,
                            .duracao = duration,
                            .numeroDisc = values[size_t(CallField::NumeroDisc)],
                            .codUsuario = values[size_t(CallField::CodUsuario)],
                            .tipoChamada = values[size_t(CallField::TipoChamada)],
                            .direcao = direction,
                            .atendida = answered,
                            .toque = ring,
                            .secreta = secretly,
                            .chaveChamada = key,
                            .perna = {}},
            .notice = {},
            .reason = {}};
}
