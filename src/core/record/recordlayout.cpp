#include "record/recordlayout.h"

#include "call/callcolumns.h"
#include "call/duration.h"
#include "call/separatedvalues.h"

#include "regional/datetimetext.h"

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

// The moment a date or time field gives, read with a Qt format: a date-only format gives
// midnight, a time-only one the first of January 1900. Two-digit years follow the same rule as
// the regional reading.
std::optional<QDateTime> readMoment(const QString &text, const QString &format, QDate today)
{
    const bool hasDate = hasAnyOf(format, u"dMy");
    const bool hasTime = hasAnyOf(format, u"hHmszaAt");
    QDate date(1900, 1, 1);
    QTime time(0, 0);
    if (hasDate && hasTime) {
        const QDateTime both = QDateTime::fromString(text, format);
        if (!both.isValid())
            return std::nullopt;
        date = both.date();
        time = both.time();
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
    return QDateTime(date, time);
}

std::optional<QDate> readDate(const QString &text, const QString &format,
                              const RegionalSettings &regional, QDate today)
{
    if (format == u"regional")
        return textToDate(text, regional, today);
    const auto moment = readMoment(text, format, today);
    return moment ? std::optional(moment->date()) : std::nullopt;
}

std::optional<QTime> readTime(const QString &text, const QString &format,
                              const RegionalSettings &regional, QDate today)
{
    if (format == u"regional")
        return textToTime(text, regional);
    const auto moment = readMoment(text, format, today);
    return moment ? std::optional(moment->time()) : std::nullopt;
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

DecodedLine RecordLayout::decode(QStringView line, const RegionalSettings &regional,
                                 QDate today) const
{
    for (const QRegularExpression &pattern : ignore) {
        if (pattern.match(line).hasMatch())
            return {.call = std::nullopt, .notice = {}, .reason = {}, .skipped = true};
    }
    if (format == Format::Classic)
        return decodeCallRecord(line, regional, today);

    std::array<QString, kCallFieldCount> values;
    QStringList columns;
    if (format == Format::Fixed) {
        if (length > 0 && line.size() != length) {
            return rejected(QStringLiteral("Comprimento %1; um bilhete do leiaute %2 tem %3 "
                                           "caracteres")
                                .arg(line.size())
                                .arg(name)
                                .arg(length));
        }
    } else {
        columns = splitSeparated(line, separator);
    }
    for (int index = 0; index < kCallFieldCount; ++index) {
        const FieldSpec &spec = fields[size_t(index)];
        if (!spec.present)
            continue;
        const auto which = CallField(index);
        if (format == Format::Fixed) {
            if (spec.start - 1 < line.size()) {
                values[size_t(index)] = trimmedFillers(
                    line.sliced(spec.start - 1,
                                std::min<qsizetype>(spec.length, line.size() - spec.start + 1)));
            }
        } else if (spec.start > columns.size()) {
            return rejected(QStringLiteral("A linha tem %1 colunas; o campo %2 está na coluna %3")
                                .arg(columns.size())
                                .arg(callFieldKey(which))
                                .arg(spec.start));
        } else {
            values[size_t(index)] = columns[spec.start - 1];
        }
    }

    const QString &dateText = values[size_t(CallField::DataFinal)];
    const auto date = readDate(dateText, field(CallField::DataFinal).format, regional, today);
    if (!date)
        return rejected(QStringLiteral("Data inválida no bilhete: ") + quoted(dateText));
    const QString &timeText = values[size_t(CallField::HoraFinal)];
    const auto time = readTime(timeText, field(CallField::HoraFinal).format, regional, today);
    if (!time)
        return rejected(QStringLiteral("Hora inválida no bilhete: ") + quoted(timeText));
    QString &duration = values[size_t(CallField::Duracao)];
    if (field(CallField::Duracao).present) {
        const auto stored = storedDuration(duration, field(CallField::Duracao).format);
        if (!stored)
            return rejected(QStringLiteral("Duração inválida no bilhete: ") + quoted(duration));
        duration = *stored;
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
    return {.call = CallRow{.cod = 0,
                            .ramal = values[size_t(CallField::Ramal)],
                            .tronco = values[size_t(CallField::Tronco)],
                            .dataFinal = *date,
                            .horaFinal = *time,
                            .duracao = duration,
                            .numeroDisc = values[size_t(CallField::NumeroDisc)],
                            .codUsuario = values[size_t(CallField::CodUsuario)],
                            .tipoChamada = values[size_t(CallField::TipoChamada)]},
            .notice = {},
            .reason = {}};
}
