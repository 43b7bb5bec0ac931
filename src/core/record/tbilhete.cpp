/*
 * Reads the 65-character record of the classic layout: fixed positions give eight texts, and the
 * date and time are then turned into values with the regional rules. The length must be checked
 * before cutting, because the slices rely on it. The date and time remain views into the caller's
 * line, so that line must live until they have been read. Each failure returns no call, with a
 * notice and a reason.
 */
#include "record/tbilhete.h"

#include "regional/datetimetext.h"

#include <array>

namespace {

// Blanks and control characters, codes below 33.
bool isFiller(QChar c)
{
    return c.unicode() < 33;
}

// Both positions count from 1 and both are included: 13 to 22 slices 10 characters from index 12.
// A field of nothing but fillers ends up empty.
QStringView trimmedView(QStringView line, qsizetype first, qsizetype last)
{
    QStringView field = line.sliced(first - 1, last - first + 1);
    while (!field.isEmpty() && isFiller(field.front()))
        field = field.sliced(1);
    while (!field.isEmpty() && isFiller(field.back()))
        field.chop(1);
    return field;
}

QString trimmedField(QStringView line, qsizetype first, qsizetype last)
{
    return trimmedView(line, first, last).toString();
}

// Keeps the blanks, so the time always reaches its reader with all 9 characters.
QStringView exactView(QStringView line, qsizetype first, qsizetype last)
{
    return line.sliced(first - 1, last - first + 1);
}

// A one-character field (the call's type) shares one string for each character instead of
// allocating one per record.
QString oneCharacter(QChar c)
{
    static const std::array<QString, 128> kAscii = [] {
        std::array<QString, 128> strings;
        for (char16_t code = 0; code < strings.size(); ++code)
            strings[code] = QString(QChar(code));
        return strings;
    }();
    // Codes from 128 up lie outside the table and get a string of their own.
    return c.unicode() < kAscii.size() ? kAscii[c.unicode()] : QString(c);
}

QString quoted(QStringView text)
{
    return u'"' + text.toString() + u'"';
}

} // namespace

Tbilhete cutCallRecord(QStringView line)
{
    // Assertions are compiled out of release builds, so the caller has to check the length itself.
    Q_ASSERT(line.size() == kCallRecordLength);
    // Characters 7, 22 and 39 each belong to two fields; 12, 31, 59 and 64 to none.
    return Tbilhete{
        .ramal = trimmedField(line, 1, 7),
        .tronco = trimmedField(line, 7, 11),
        .data = trimmedView(line, 13, 22),
        .hora = exactView(line, 22, 30),
        .duracao = trimmedField(line, 32, 39),
        .numeroDisc = trimmedField(line, 39, 58),
        .codUsuario = trimmedField(line, 60, 63),
        .tipoChamada = oneCharacter(line[64]),
    };
}

DecodedLine decodeCallRecord(QStringView line, const RegionalSettings &regional, QDate today)
{
    // Here the notice is the bare length, while the reason is the full sentence; the failures
    // below use one text for both.
    if (line.size() != kCallRecordLength) {
        const QString length = QString::number(line.size());
        return {.call = std::nullopt,
                .notice = length,
                .reason = QStringLiteral("Comprimento %1; um bilhete tem %2 caracteres")
                              .arg(length)
                              .arg(kCallRecordLength)};
    }

    // Not const, so that its strings can be moved into the row.
    Tbilhete bilhete = cutCallRecord(line);
    const auto date = textToDate(bilhete.data, regional, today);
    if (!date) {
        const QString reason = QStringLiteral("Data inválida no bilhete: ") + quoted(bilhete.data);
        return {.call = std::nullopt, .notice = reason, .reason = reason};
    }
    const auto time = textToTime(bilhete.hora, regional);
    if (!time) {
        const QString reason = QStringLiteral("Hora inválida no bilhete: ") + quoted(bilhete.hora);
        return {.call = std::nullopt, .notice = reason, .reason = reason};
    }
    // The record says nothing of direction, answer, ring time, secrecy or call key, so these stay
    // empty.
    return {.call = CallRow{.cod = 0,
                            .ramal = std::move(bilhete.ramal),
                            .tronco = std::move(bilhete.tronco),
                            .dataFinal = *date,
                            .horaFinal = *time,
                            .duracao = std::move(bilhete.duracao),
                            .numeroDisc = std::move(bilhete.numeroDisc),
                            .codUsuario = std::move(bilhete.codUsuario),
                            .tipoChamada = std::move(bilhete.tipoChamada),
                            .direcao = {},
                            .atendida = {},
                            .toque = {},
                            .secreta = {},
                            .chaveChamada = {},
                            .perna = {}},
            .notice = {},
            .reason = {}};
}
