#include "record/layoutparser.h"

#include "call/direction.h"
#include "call/quotedtext.h"
#include "call/recordlimit.h"
#include "record/fieldtime.h"

#include <QDateTime>

namespace {

const QStringList kDurationFormats = {QStringLiteral("text"),    QStringLiteral("seconds"),
                                      QStringLiteral("h:mm:ss"), QStringLiteral("mm:ss"),
                                      QStringLiteral("h:mm'ss"), QStringLiteral("m'ss"),
                                      QStringLiteral("tenths")};

// The directions as layout files name them, in the order of RecordLayout::directionFields.
const std::array<QString, 3> kDirectionKeys = {
    QStringLiteral("outgoing"), QStringLiteral("incoming"), QStringLiteral("internal")};

} // namespace

// "START,LENGTH" (fixed), "COLUMN" or "COLUMN-COLUMN" (separated), "GROUP" (pattern), then
// what follows the place's last comma in `rest`.
FieldPlace LayoutParser::place(const QString &value, bool difference, QString &rest) const
{
    const bool fixed = m_layout.format == RecordLayout::Format::Fixed;
    // A fixed difference is START,LENGTH-START,LENGTH: one comma more before the format.
    static const QRegularExpression fixedDifference(
        QStringLiteral("^\\s*\\d+\\s*,\\s*\\d+\\s*-\\s*\\d+\\s*,\\s*\\d+"));
    const int commas = !fixed ? 1 : difference && fixedDifference.match(value).hasMatch() ? 3 : 2;
    qsizetype comma = -1;
    for (int seen = 0; seen < commas; ++seen) {
        comma = value.indexOf(u',', comma + 1);
        if (comma < 0)
            break;
    }
    const QString text = (comma < 0 ? value : value.left(comma)).trimmed();
    rest = comma < 0 ? QString() : value.mid(comma + 1).trimmed();
    FieldPlace place;
    switch (m_layout.format) {
    case RecordLayout::Format::Pattern:
        if (!m_layout.recordPattern.namedCaptureGroups().contains(text)) {
            fault(QStringLiteral("%1 não é um grupo com nome do pattern (são %2)")
                      .arg(quotedText(text), namedGroups().join(QStringLiteral(", "))));
        }
        place.group = text;
        return place;
    case RecordLayout::Format::Fixed: {
        const QStringList parts = text.split(u'-');
        if (parts.size() == 2 && difference) {
            const FieldPlace end = fixedPlace(parts[0], value);
            const FieldPlace start = fixedPlace(parts[1], value);
            place = end;
            place.minus = start.start;
            place.minusLength = start.length;
            return place;
        }
        return fixedPlace(text, value);
    }
    case RecordLayout::Format::Separated:
    case RecordLayout::Format::Classic:
        break;
    }
    const QStringList columns = text.split(u'-');
    // With a header line, a column may be given by its name.
    if (m_layoutKeys.contains(QStringLiteral("header")) &&
        !columns.constFirst().trimmed().isEmpty() && !columns.constFirst().front().isDigit()) {
        if (columns.size() > (difference ? 2 : 1))
            fault(QStringLiteral("\"%1\" não é COLUNA nem COLUNA-COLUNA").arg(value));
        place.name = columns[0].trimmed();
        if (columns.size() == 2)
            place.minusName = columns[1].trimmed();
        return place;
    }
    if (columns.size() > (difference ? 2 : 1)) {
        fault(difference ? QStringLiteral("\"%1\" não é COLUNA nem COLUNA-COLUNA").arg(value)
                         : QStringLiteral("\"%1\" não é o número de uma coluna").arg(value));
    }
    place.start = number(columns[0], 1, QStringLiteral("o número de uma coluna (1 ou mais)"));
    if (columns.size() == 2)
        place.minus = number(columns[1], 1, QStringLiteral("o número de uma coluna (1 ou mais)"));
    return place;
}

// "START,LENGTH" of a fixed record; `value` is the key's whole value, for the fault.
FieldPlace LayoutParser::fixedPlace(const QString &text, const QString &value) const
{
    const QStringList numbers = text.split(u',');
    if (numbers.size() != 2)
        fault(QStringLiteral("\"%1\" não é INÍCIO,COMPRIMENTO").arg(value));
    FieldPlace place;
    place.start =
        number(numbers[0], 1, QStringLiteral("a posição do primeiro caractere (1 ou mais)"));
    place.length = number(numbers[1], 1, QStringLiteral("um comprimento (1 ou mais)"));
    if (place.start + place.length - 1 > kMaxRecordLength) {
        fault(QStringLiteral("o campo vai até o caractere %1; nenhum registro passa de %2")
                  .arg(place.start + place.length - 1)
                  .arg(kMaxRecordLength));
    }
    if (m_layout.length > 0 && place.start + place.length - 1 > m_layout.length) {
        fault(QStringLiteral("o campo vai até o caractere %1, além do comprimento do "
                             "registro (%2)")
                  .arg(place.start + place.length - 1)
                  .arg(m_layout.length));
    }
    return place;
}

QStringList LayoutParser::namedGroups() const
{
    QStringList names = m_layout.recordPattern.namedCaptureGroups();
    names.removeAll(QString());
    return names;
}

// "PLACE+PLACE|PLACE": the call id is the places joined, else the next choice's when one of them
// is empty (Asterisk's linkedid, which older releases leave out, else the leg's own uniqueid).
void LayoutParser::callKeyField(const QString &value)
{
    if (m_key.contains(u'.'))
        fault(QStringLiteral("Chave_Chamada vale para toda direção: não leva .outgoing, "
                             ".incoming nem .internal"));
    m_layout.callKey.clear();
    for (const QString &choice : value.split(u'|')) {
        QList<FieldPlace> places;
        // A fixed place has a comma of its own: START,LENGTH+START,LENGTH.
        for (const QString &part : choice.split(u'+')) {
            if (part.trimmed().isEmpty())
                fault(QStringLiteral("falta o lugar de um campo em %1").arg(quotedText(value)));
            QString rest;
            places << place(part, false, rest);
            if (!rest.isEmpty())
                fault(QStringLiteral("Chave_Chamada não tem formato: %1 sobra depois do lugar")
                          .arg(quotedText(rest)));
        }
        m_layout.callKey << places;
    }
}

void LayoutParser::fieldKey(const QString &value)
{
    const QString fieldName = m_key.section(u'.', 0, 0);
    if (fieldName == callColumn(CallColumn::ChaveChamada).key) {
        callKeyField(value);
        return;
    }
    const QString directionName = m_key.section(u'.', 1);
    int index = 0;
    while (index < kCallFieldCount && callFieldKey(CallField(index)) != fieldName)
        ++index;
    if (index == kCallFieldCount) {
        fault(QStringLiteral("campo desconhecido (são Ramal, Tronco, Data_Final, Hora_Final, "
                             "Duracao, Numero_Disc, Cod_Usuario, Tipo_Chamada e Toque, "
                             "cada um também com .outgoing, .incoming ou .internal)"));
    }
    RecordLayout::Fields *set = &m_layout.fields;
    if (m_key.contains(u'.')) {
        const auto direction =
            std::find(kDirectionKeys.begin(), kDirectionKeys.end(), directionName);
        if (direction == kDirectionKeys.end())
            fault(QStringLiteral("%1 não é outgoing, incoming nem internal")
                      .arg(quotedText(directionName)));
        set = &m_layout.directionFields[size_t(direction - kDirectionKeys.begin())];
    }
    const auto which = CallField(index);
    if (set == &m_layout.fields)
        m_fieldLines.insert(fieldName, m_line);
    FieldSpec &spec = (*set)[size_t(index)];
    spec.present = true;
    const bool duration = which == CallField::Duracao || which == CallField::Toque;
    spec.place = place(value, duration, spec.format);
    readFormat(which, spec);
}

void LayoutParser::readFormat(CallField which, FieldSpec &spec) const
{
    if (which == CallField::Duracao || which == CallField::Toque) {
        if (spec.format.isEmpty())
            spec.format =
                which == CallField::Toque ? QStringLiteral("seconds") : QStringLiteral("text");
        const QStringList formats = which == CallField::Toque || spec.place.minus > 0
                                        ? kDurationFormats.mid(1)
                                        : kDurationFormats;
        // An end less a start, both moments in one format.
        if (spec.place.minus > 0 && isMomentFormat(spec.format))
            return;
        if (!formats.contains(spec.format)) {
            fault(QStringLiteral("formato de duração %1 desconhecido (são %2)")
                      .arg(quotedText(spec.format), formats.join(QStringLiteral(", "))));
        }
        return;
    }
    const bool date = which == CallField::DataFinal;
    if (!date && which != CallField::HoraFinal) {
        // Any other field's format is the pattern its value is taken from.
        if (!spec.format.isEmpty()) {
            refuseTextFormat(which, spec.format);
            spec.pattern = expression(spec.format);
        }
        return;
    }
    if (spec.format.isEmpty())
        spec.format = QStringLiteral("regional");
    if (spec.format == u"regional" || spec.format == kEpochFormat)
        return;
    // A format that cannot read back what it writes reads nothing.
    const QDateTime sample(QDate(2024, 12, 31), QTime(13, 45, 56));
    const QString written = sample.toString(spec.format);
    const bool readsBack = date ? QDateTime::fromString(written, spec.format).isValid() ||
                                      QDate::fromString(written, spec.format).isValid()
                                : QDateTime::fromString(written, spec.format).isValid() ||
                                      QTime::fromString(written, spec.format).isValid();
    const bool hasPart = date ? spec.format.contains(u'd') && spec.format.contains(u'M')
                              : spec.format.contains(u'h') || spec.format.contains(u'H');
    if (!readsBack || !hasPart) {
        fault(QStringLiteral("formato de %1 %2 inválido (por exemplo %3)")
                  .arg(date ? QStringLiteral("data") : QStringLiteral("hora"),
                       quotedText(spec.format),
                       date ? QStringLiteral("dd/MM/yy, yyyy-MM-dd, regional ou epoch")
                            : QStringLiteral("HH:mm:ss, HH:mm, hh:mmAP, regional ou epoch")));
    }
}

// A date, time or duration format read as a regular expression would match nothing the exchange
// prints, and leave the field empty in every call without a word.
void LayoutParser::refuseTextFormat(CallField which, const QString &format) const
{
    static const QRegularExpression dateOrTime(
        QStringLiteral("^(?=.*(dd|MM|yy|HH|hh|mm|ss))[dMyHhmsAPap:/.' -]+$"));
    if (!kDurationFormats.contains(format) && format != u"regional" && format != kEpochFormat &&
        !dateOrTime.match(format).hasMatch())
        return;
    fault(QStringLiteral("%1 é um campo de texto e não tem formato: depois do lugar vem, se "
                         "preciso, uma expressão regular que tira o valor, não %2")
              .arg(callFieldKey(which), quotedText(format)));
}

void LayoutParser::callsKey(const QString &value)
{
    const auto direction = std::find(kDirectionKeys.begin(), kDirectionKeys.end(), m_key);
    if (m_key == u"otherwise") {
        const auto named = std::find(kDirectionKeys.begin(), kDirectionKeys.end(), value);
        if (named == kDirectionKeys.end())
            fault(
                QStringLiteral("%1 não é outgoing, incoming nem internal").arg(quotedText(value)));
        m_layout.otherwise = Direction::kCodes[named - kDirectionKeys.begin()].toString();
        return;
    }
    // Like ignore1, ignore2: a record may go unanswered in several ways.
    static const QRegularExpression unansweredKey(QStringLiteral("^unanswered\\d*$"));
    const bool unanswered = unansweredKey.match(m_key).hasMatch();
    if (direction == kDirectionKeys.end() && !unanswered && m_key != u"secret") {
        fault(QStringLiteral("chave desconhecida em [Calls] (são outgoing, incoming, "
                             "internal, otherwise, unanswered, unanswered1, ... e secret)"));
    }
    CallRule rule;
    static const QRegularExpression both(QStringLiteral("\\s+&&\\s+"));
    for (const QString &part : value.split(both)) {
        FieldTest test;
        QString pattern;
        test.place = place(part, false, pattern);
        if (pattern.isEmpty())
            fault(QStringLiteral("falta a expressão regular depois do lugar do campo"));
        test.pattern = expression(pattern);
        if (rule.pattern.pattern().isEmpty()) {
            rule.place = test.place;
            rule.pattern = test.pattern;
        } else {
            rule.alsoTests << test;
        }
    }
    if (unanswered) {
        m_layout.unanswered << rule;
    } else if (direction == kDirectionKeys.end()) {
        m_layout.secret = rule;
    } else {
        rule.direction = Direction::kCodes[direction - kDirectionKeys.begin()].toString();
        m_layout.directionRules << rule;
    }
}
