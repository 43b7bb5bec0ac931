#include "record/recordlayout.h"

#include "call/callcolumns.h"
#include "call/direction.h"
#include "call/duration.h"
#include "call/separatedvalues.h"

#include "regional/datetimetext.h"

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

bool hasAnyOf(const QString &format, QStringView letters)
{
    return std::any_of(format.begin(), format.end(), [&](QChar c) { return letters.contains(c); });
}

using Moment = std::pair<QDate, QTime>;

// A format of a date and a time as its two halves and what stands between them.
struct MomentFormat
{
    QString first;
    QString between;
    QString second;
};

std::optional<MomentFormat> halves(const QString &format)
{
    auto isDateLetter = [](QChar c) { return c == u'd' || c == u'M' || c == u'y'; };
    auto isTimeLetter = [](QChar c) { return QStringView(u"hHmszaApPt").contains(c); };
    qsizetype firstEnd = -1;
    qsizetype secondStart = -1;
    bool dateFirst = true;
    for (qsizetype at = 0; at < format.size(); ++at) {
        const QChar c = format[at];
        if (!isDateLetter(c) && !isTimeLetter(c))
            continue;
        if (firstEnd < 0)
            dateFirst = isDateLetter(c);
        if (isDateLetter(c) == dateFirst) {
            if (secondStart >= 0)
                return std::nullopt; // the halves are interleaved
            firstEnd = at;
        } else if (secondStart < 0) {
            secondStart = at;
        }
    }
    if (firstEnd < 0 || secondStart < 0)
        return std::nullopt;
    return MomentFormat{format.left(firstEnd + 1),
                        format.mid(firstEnd + 1, secondStart - firstEnd - 1),
                        format.mid(secondStart)};
}

// A date and a time printed together, each half read on its own: read as one they are a moment
// of the local zone, and an hour the zone skipped when summer time began would not read. The
// exchange's clock is the truth.
std::optional<Moment> readDateAndTime(const QString &text, const QString &format)
{
    const auto parts = halves(format);
    if (!parts)
        return std::nullopt;
    qsizetype cut = parts->first.size();
    if (!parts->between.isEmpty()) {
        cut = -1;
        for (qsizetype seen = 0; seen <= parts->first.count(parts->between); ++seen) {
            cut = text.indexOf(parts->between, cut + 1);
            if (cut < 0)
                return std::nullopt;
        }
    }
    const QString firstText = text.left(cut);
    const QString secondText = text.mid(cut + parts->between.size());
    const bool dateFirst = parts->first.contains(u'd') || parts->first.contains(u'M');
    const QDate date = QDate::fromString(dateFirst ? firstText : secondText,
                                         dateFirst ? parts->first : parts->second);
    const QTime time = QTime::fromString(dateFirst ? secondText : firstText,
                                         dateFirst ? parts->second : parts->first);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return Moment{date, time};
}

// The date and time a date or time field gives, read with a Qt format: a date-only format
// gives midnight, a time-only one the first of January 1900. Two-digit years follow the same
// rule as the regional reading.
std::optional<Moment> readMoment(const QString &text, const QString &format, QDate today)
{
    const bool hasDate = hasAnyOf(format, u"dMy");
    const bool hasTime = hasAnyOf(format, u"hHmszaAt");
    QDate date(1900, 1, 1);
    QTime time(0, 0);
    if (hasDate && hasTime) {
        const auto both = readDateAndTime(text, format);
        if (!both)
            return std::nullopt;
        std::tie(date, time) = *both;
    } else if (hasDate) {
        date = QDate::fromString(text, format);
    } else {
        time = QTime::fromString(text, format);
    }
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (format.contains(QStringLiteral("yy")) && !format.contains(QStringLiteral("yyyy"))) {
        const int year = expandTwoDigitYear(date.year() % 100, today.year());
        date = QDate(year, date.month(), date.day());
        if (!date.isValid())
            return std::nullopt;
    }
    return Moment{date, time};
}

std::optional<QDate> readDate(const QString &text, const QString &format,
                              const RegionalSettings &regional, QDate today)
{
    if (format == u"regional")
        return textToDate(text, regional, today);
    const auto moment = readMoment(text, format, today);
    return moment ? std::optional(moment->first) : std::nullopt;
}

// A clock with an AM/PM slot reads the 12-hour clock ("12:36PM", " 3:04PM") and, with the
// slot left blank, the 24-hour clock ("09:32").
std::optional<QTime> readClock(const QString &text, QString format)
{
    QString time = text;
    time.remove(u' ');
    format.remove(u' ');
    const bool marked = time.endsWith(QStringLiteral("AM"), Qt::CaseInsensitive) ||
                        time.endsWith(QStringLiteral("PM"), Qt::CaseInsensitive);
    // A single-digit hour comes with a blank, trimmed, or nothing before it.
    format.replace(QStringLiteral("hh"), QStringLiteral("h"))
        .replace(QStringLiteral("HH"), QStringLiteral("H"));
    if (marked) {
        format.replace(u'H', u'h');
    } else {
        format.remove(QStringLiteral("AP")).remove(QStringLiteral("ap")).replace(u'h', u'H');
        format = format.trimmed();
    }
    const QTime read = QTime::fromString(time, format);
    return read.isValid() ? std::optional(read) : std::nullopt;
}

std::optional<QTime> readTime(const QString &text, const QString &format,
                              const RegionalSettings &regional, QDate today)
{
    if (format == u"regional")
        return textToTime(text, regional);
    if (format.contains(QStringLiteral("AP"), Qt::CaseInsensitive))
        return readClock(text, format);
    const auto moment = readMoment(text, format, today);
    return moment ? std::optional(moment->second) : std::nullopt;
}

bool yearFirst(const QString &format)
{
    const qsizetype year = format.indexOf(u'y');
    return year >= 0 && year < format.indexOf(u'd') && year < format.indexOf(u'M');
}

// The format with its day and month in `order`; a year-first format is left as it is.
QString orderedDate(const QString &format, DateOrder order)
{
    const qsizetype day = format.indexOf(u'd');
    const qsizetype month = format.indexOf(u'M');
    if (order == DateOrder::AsFormat || day < 0 || month < 0 || yearFirst(format) ||
        (order == DateOrder::DayMonth) == (day < month))
        return format;
    auto runEnd = [&](qsizetype from) {
        qsizetype end = from;
        while (end < format.size() && format[end] == format[from])
            ++end;
        return end;
    };
    const qsizetype first = std::min(day, month);
    const qsizetype second = std::max(day, month);
    const QString firstRun = format.mid(first, runEnd(first) - first);
    const QString secondRun = format.mid(second, runEnd(second) - second);
    return format.left(first) + secondRun + format.mid(runEnd(first), second - runEnd(first)) +
           firstRun + format.mid(runEnd(second));
}

// A record's texts, by place.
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

    bool has(const FieldPlace &place) const
    {
        if (m_layout.format != RecordLayout::Format::Separated)
            return true;
        return place.start <= m_columns.size() && place.minus <= m_columns.size();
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
            return m_columns[place.start - 1];
        case RecordLayout::Format::Pattern:
            return trimmedFillers(m_match.capturedView(place.group));
        case RecordLayout::Format::Classic:
            break;
        }
        return {};
    }

    QString minusAt(const FieldPlace &place) const { return m_columns[place.minus - 1]; }

private:
    const RecordLayout &m_layout;
    QStringView m_line;
    QStringList m_columns;
    QRegularExpressionMatch m_match;
};

DecodedLine skippedLine()
{
    return {.call = std::nullopt, .notice = {}, .reason = {}, .skipped = true};
}

} // namespace

QString recordEndName(RecordEnd end)
{
    switch (end) {
    case RecordEnd::LF:
        return QStringLiteral("LF");
    case RecordEnd::CRLF:
        return QStringLiteral("CRLF");
    case RecordEnd::CR:
        break;
    }
    return QStringLiteral("CR");
}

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

std::optional<DateOrder> dateOrderNamed(QStringView name)
{
    if (name == u"day-month")
        return DateOrder::DayMonth;
    if (name == u"month-day")
        return DateOrder::MonthDay;
    return std::nullopt;
}

int directionIndex(QStringView direction)
{
    for (int index = 0; index < 3; ++index) {
        if (Direction::kCodes[index] == direction)
            return index;
    }
    return -1;
}

void RecordLayout::setDateOrder(DateOrder order)
{
    dateOrder = order;
    for (Fields *set : {&fields, &directionFields[0], &directionFields[1], &directionFields[2]}) {
        for (const CallField which : {CallField::DataFinal, CallField::HoraFinal}) {
            FieldSpec &spec = (*set)[size_t(which)];
            if (spec.present && spec.format != u"regional")
                spec.format = orderedDate(spec.format, order);
        }
    }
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

    // A page break comes before a page's first line; blank lines come between records.
    while (!line.isEmpty() && line.front() == u'\f')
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
    const RecordText text(*this, line);
    if (format == Format::Pattern && !text.matches())
        return rejected(QStringLiteral("A linha não tem a forma de um bilhete do leiaute ") + name);

    QString direction = otherwise;
    const CallRule *told = nullptr;
    QRegularExpressionMatch marker;
    for (const CallRule &rule : directionRules) {
        if (!text.has(rule.place))
            continue;
        marker = rule.pattern.match(text.at(rule.place));
        if (marker.hasMatch()) {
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
    for (int index = 0; index < kCallFieldCount; ++index) {
        const auto which = CallField(index);
        const FieldSpec &spec = specOf(which);
        if (!spec.present)
            continue;
        if (!text.has(spec.place)) {
            return rejected(QStringLiteral("A linha tem %1 colunas; o campo %2 está na coluna %3")
                                .arg(text.columns())
                                .arg(callFieldKey(which))
                                .arg(std::max(spec.place.start, spec.place.minus)));
        }
        QString value = text.at(spec.place);
        formats[size_t(index)] = spec.format;
        if (spec.place.minus > 0) {
            // A time that is the difference of two others: Asterisk's ring time is the whole
            // call less the billed part.
            const QString partText = text.minusAt(spec.place);
            const auto whole = durationInSeconds(value, spec.format);
            const auto part = durationInSeconds(partText, spec.format);
            value = whole && part && *whole >= *part ? QString::number(*whole - *part)
                                                     : value + u'-' + partText;
            formats[size_t(index)] = QStringLiteral("seconds");
        }
        if (which == CallField::NumeroDisc && told && told->place == spec.place)
            value = trimmedFillers(value.remove(marker.capturedStart(), marker.capturedLength()));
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
    if (unanswered) {
        answered = !(text.has(unanswered->place) &&
                     unanswered->pattern.match(text.at(unanswered->place)).hasMatch());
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
                            .toque = ring},
            .notice = {},
            .reason = {}};
}

bool RecordLayout::readsInOtherDateOrder(QStringView line, const RegionalSettings &regional,
                                         QDate today) const
{
    const QString &dateFormat = field(CallField::DataFinal).format;
    const qsizetype day = dateFormat.indexOf(u'd');
    const qsizetype month = dateFormat.indexOf(u'M');
    if (format == Format::Classic || day < 0 || month < 0 || yearFirst(dateFormat) ||
        decode(line, regional, today).call)
        return false;
    RecordLayout other = *this;
    other.setDateOrder(day < month ? DateOrder::MonthDay : DateOrder::DayMonth);
    return other.decode(line, regional, today).call.has_value();
}
