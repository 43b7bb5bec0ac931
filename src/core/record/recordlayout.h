#pragma once

#include "call/callcolumns.h"
#include "call/recordend.h"
#include "record/tbilhete.h"

#include <array>
#include <optional>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

// The columns of the calls table a record fills: Ramal to Tipo_Chamada in the table's order,
// then the ring time.
enum class CallField {
    Ramal,
    Tronco,
    DataFinal,
    HoraFinal,
    Duracao,
    NumeroDisc,
    CodUsuario,
    TipoChamada,
    Toque
};
inline constexpr int kCallFieldCount = 9;
inline constexpr CallColumn callColumnOf(CallField field)
{
    return field == CallField::Toque ? CallColumn::Toque
                                     : CallColumn(int(field) + int(CallColumn::Ramal));
}

// The column's name, as layout files write it.
QString callFieldKey(CallField field);
// How many characters the column holds; 0 for a number.
int callFieldWidth(CallField field);

// Where a text is in a record: a fixed record's characters, a separated record's column (less
// another column's duration: a difference of two times), or a named group of the record's
// pattern.
struct FieldPlace
{
    int start = 0;       // fixed: first character, 1-based; separated: column, 1-based
    int length = 0;      // fixed only
    int minus = 0;       // durations: the column (fixed: first character) taken away; 0 for none
    int minusLength = 0; // fixed only
    QString group;       // pattern only
    // Separated, with a header line: the columns by the names it gives them, in place of
    // start and minus.
    QString name;
    QString minusName;

    friend bool operator==(const FieldPlace &, const FieldPlace &) = default;
};

// Where a field is in a record and how it is read.
struct FieldSpec
{
    bool present = false;
    FieldPlace place;
    // Dates and times: a Qt format or "regional"; durations: "text", "seconds", "h:mm:ss",
    // "mm:ss", "h:mm'ss", "m'ss" or "tenths", and for a difference of two moments (an end less
    // a start) their date and time format; other text: a regular expression whose first
    // group, else whole match, is the value (no match: empty).
    QString format;
    QRegularExpression pattern;
};

// A text at a place, and the expression it must match.
struct FieldTest
{
    FieldPlace place;
    QRegularExpression pattern;
};

// A text at a place that says something of the call: its direction, or that it went unanswered.
// Some records say it by their shape alone: a Panasonic KX-TEA prints a call still ringing, or
// never answered, with no extension and no duration; such a rule tests more places, and holds
// when every one of them matches.
struct CallRule
{
    QString direction; // a Direction; empty for the unanswered rule
    FieldPlace place;
    QRegularExpression pattern;
    QList<FieldTest> alsoTests;
};

// In which order an exchange writes the day and the month: as the date format says, or as its
// country setting says whatever the format.
enum class DateOrder { AsFormat, DayMonth, MonthDay };

// "day-month" and "month-day", as layouts and settings write them.
std::optional<DateOrder> dateOrderNamed(QStringView name);
QString dateOrderName(DateOrder order); // empty for AsFormat

// How an exchange writes its call records: how a record ends, how it is cut into fields, which
// lines are not records at all, and how a call's direction shows. The built-in layout "padrao"
// reads the 65-character record with the regional date and time rules; any other is read field
// by field from its description.
struct RecordLayout
{
    enum class Format { Classic, Fixed, Separated, Pattern };
    using Fields = std::array<FieldSpec, kCallFieldCount>;

    QString name;
    QString exchange; // the maker and models whose records it reads
    Format format = Format::Classic;
    QChar separator = u';';
    RecordEnd recordEnd;
    // A byte that opens each record: what comes before it on the line is not the record's.
    std::optional<char> recordStart;
    int length = 0;                   // fixed: the exact length of a record; 0 for any
    QRegularExpression recordPattern; // pattern: a record, its fields named groups
    QList<QRegularExpression> ignore;
    Fields fields{};
    // Per direction (outgoing, incoming, internal), the fields read elsewhere than `fields` says.
    std::array<Fields, 3> directionFields{};
    QList<CallRule> directionRules; // the first that matches tells the direction
    QString otherwise;              // the direction when no rule matches; empty: unknown
    QList<CallRule> unanswered;     // a call any of these matches was not answered
    // A call this matches was dialled in secret; what it matches in the number is taken off.
    std::optional<CallRule> secret;
    DateOrder dateOrder = DateOrder::AsFormat;
    // What ties the legs of one call: the first of these lists whose places all hold a text,
    // those texts joined; none: each record is a call of its own.
    QList<QList<FieldPlace>> callKey;
    // Separated: a line that names the columns (Cisco's CDR files open with one), after which
    // fields placed by name are read from the columns it gave those names; it is skipped.
    QRegularExpression header;
    // The columns the last header line named, 1-based. Decoding keeps them: every file and
    // every stream of such records says them again before its records.
    mutable QHash<QString, int> headerColumns;

    const FieldSpec &field(CallField which) const { return fields[size_t(which)]; }
    FieldSpec &field(CallField which) { return fields[size_t(which)]; }

    // Writes the date field's day and month in `order`.
    void setDateOrder(DateOrder order);

    // A call, a rejected line with its reason, or a line to skip.
    DecodedLine decode(QStringView line, const RegionalSettings &regional, QDate today) const;
    // Whether the record's date, unreadable as the layout says, reads with day and month the
    // other way round.
    bool readsInOtherDateOrder(QStringView line, const RegionalSettings &regional,
                               QDate today) const;
    // The order of day and month the date field does not read them in; nothing when the date
    // has one order only (year first, regional, no day or no month).
    std::optional<DateOrder> otherDateOrder() const;

    static const RecordLayout &classic();
};

inline const QString kClassicLayoutName = QStringLiteral("padrao");

// The index of a direction's fields in RecordLayout::directionFields, or -1.
int directionIndex(QStringView direction);

// A duration written in `format`, as the calls table keeps it: "text" as sent, any other as
// H:MM:SS; nothing when the text is not such a duration.
std::optional<QString> storedDuration(const QString &text, const QString &format);
