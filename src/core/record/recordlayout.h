#pragma once

#include "call/callcolumns.h"
#include "record/tbilhete.h"

#include <array>
#include <optional>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

// What ends a record on the line.
enum class RecordEnd { CR, LF, CRLF };

QString recordEndName(RecordEnd end);

// The columns of the calls table a record fills, in the table's order: Ramal to Tipo_Chamada of
// the calls table's columns.
enum class CallField {
    Ramal,
    Tronco,
    DataFinal,
    HoraFinal,
    Duracao,
    NumeroDisc,
    CodUsuario,
    TipoChamada
};
inline constexpr int kCallFieldCount = 8;
inline constexpr CallColumn callColumnOf(CallField field)
{
    return CallColumn(int(field) + int(CallColumn::Ramal));
}

// The column's name, as layout files write it.
QString callFieldKey(CallField field);
// How many characters the column holds.
int callFieldWidth(CallField field);

// Where a field is in a record and how it is read.
struct FieldSpec
{
    bool present = false;
    int start = 0;  // fixed: first character, 1-based; separated: column, 1-based
    int length = 0; // fixed only
    // Dates and times: a Qt format or "regional"; durations: "text", "seconds", "h:mm:ss",
    // "mm:ss", "h:mm'ss" or "tenths".
    QString format;
};

// How an exchange writes its call records: how a record ends, how it is cut into fields, which
// lines are not records at all. The built-in layout "padrao" reads the 65-character record with
// the regional date and time rules; any other is read field by field from its description.
struct RecordLayout
{
    enum class Format { Classic, Fixed, Separated };

    QString name;
    QString exchange; // the maker and models whose records it reads
    Format format = Format::Classic;
    QChar separator = u';';
    RecordEnd recordEnd = RecordEnd::CR;
    int length = 0; // fixed: the exact length of a record; 0 for any
    QList<QRegularExpression> ignore;
    std::array<FieldSpec, kCallFieldCount> fields{};

    const FieldSpec &field(CallField which) const { return fields[size_t(which)]; }
    FieldSpec &field(CallField which) { return fields[size_t(which)]; }

    // A call, a rejected line with its reason, or a line to skip.
    DecodedLine decode(QStringView line, const RegionalSettings &regional, QDate today) const;

    static const RecordLayout &classic();
};

inline const QString kClassicLayoutName = QStringLiteral("padrao");

// A duration written in `format`, as the calls table keeps it: "text" as sent, any other as
// H:MM:SS; nothing when the text is not such a duration.
std::optional<QString> storedDuration(const QString &text, const QString &format);
