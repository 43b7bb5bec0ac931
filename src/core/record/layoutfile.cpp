#include "record/layoutfile.h"

#include "call/recordlimit.h"
#include "common/failure.h"
#include "common/systemerror.h"
#include "record/fieldtime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {

// The layouts of widely used exchanges, compiled in: each file cites the maker's description of
// the record.
const QString kBuiltInFolder = QStringLiteral(":/bilhetador/layouts");

const QStringList kDurationFormats = {QStringLiteral("text"),    QStringLiteral("seconds"),
                                      QStringLiteral("h:mm:ss"), QStringLiteral("mm:ss"),
                                      QStringLiteral("h:mm'ss"), QStringLiteral("m'ss"),
                                      QStringLiteral("tenths")};

// The directions as layout files name them, in the order of RecordLayout::directionFields.
const std::array<QString, 3> kDirectionKeys = {
    QStringLiteral("outgoing"), QStringLiteral("incoming"), QStringLiteral("internal")};

const QString kLayoutGroup = QStringLiteral("Layout");
const QString kFieldsGroup = QStringLiteral("Fields");
const QString kCallsGroup = QStringLiteral("Calls");

struct Entry
{
    QString group;
    QString key;
    QString value;
    qsizetype line = 0;
};

class LayoutParser
{
public:
    LayoutParser(const QString &name, const QString &origin) : m_origin(origin)
    {
        m_layout.name = name;
        m_layout.format = RecordLayout::Format::Fixed;
    }

    RecordLayout parse(const QString &text)
    {
        const QStringList lines = text.split(u'\n');
        QString group;
        QList<Entry> entries;
        QSet<QString> seen;
        for (m_line = 1; m_line <= lines.size(); ++m_line) {
            QString line = lines[m_line - 1];
            if (line.endsWith(u'\r'))
                line.chop(1);
            const QString trimmed = line.trimmed();
            m_key.clear();
            if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
                continue;
            if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
                group = trimmed.mid(1, trimmed.size() - 2).trimmed();
                if (group != kLayoutGroup && group != kFieldsGroup && group != kCallsGroup)
                    fault(QStringLiteral("o grupo [%1] não existe (são [Layout], [Fields] e "
                                         "[Calls])")
                              .arg(group));
                if (group == kFieldsGroup)
                    m_fieldsLine = m_line;
                continue;
            }
            const qsizetype equals = line.indexOf(u'=');
            if (equals < 0)
                fault(QStringLiteral("a linha não é [grupo] nem chave=valor"));
            m_key = line.left(equals).trimmed();
            QString value = line.mid(equals + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            if (group.isEmpty())
                fault(QStringLiteral("a chave está fora de um grupo"));
            const QString qualified = group + u'/' + m_key;
            if (seen.contains(qualified))
                fault(QStringLiteral("a chave aparece duas vezes"));
            seen.insert(qualified);
            entries << Entry{group, m_key, value, m_line};
        }
        // What a place or a field means depends on the format: [Layout] first.
        for (const Entry &entry : entries) {
            if (entry.group == kLayoutGroup) {
                at(entry);
                layoutKey(entry.value);
            }
        }
        checkLayout();
        for (const Entry &entry : entries) {
            at(entry);
            if (entry.group == kFieldsGroup)
                fieldKey(entry.value);
            else if (entry.group == kCallsGroup)
                callsKey(entry.value);
        }
        checkFields();
        return m_layout;
    }

private:
    void at(const Entry &entry)
    {
        m_line = entry.line;
        m_key = entry.key;
    }

    [[noreturn]] void fault(const QString &reason) const
    {
        if (m_key.isEmpty()) {
            throw Failure(QStringLiteral("Erro no leiaute %1, linha %2: %3.")
                              .arg(m_origin)
                              .arg(m_line)
                              .arg(reason));
        }
        throw Failure(QStringLiteral("Erro no leiaute %1, linha %2, chave %3: %4.")
                          .arg(m_origin)
                          .arg(m_line)
                          .arg(m_key, reason));
    }

    int number(const QString &text, int minimum, const QString &what) const
    {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        if (!ok || value < minimum || value > 100000)
            fault(QStringLiteral("\"%1\" não é %2").arg(text, what));
        return value;
    }

    QRegularExpression expression(const QString &text) const
    {
        QRegularExpression pattern(text);
        if (!pattern.isValid()) {
            fault(QStringLiteral("expressão regular inválida (%1, na posição %2)")
                      .arg(pattern.errorString())
                      .arg(pattern.patternErrorOffset() + 1));
        }
        pattern.optimize();
        return pattern;
    }

    void layoutKey(const QString &value)
    {
        if (m_key == u"format") {
            if (value == u"fixed")
                m_layout.format = RecordLayout::Format::Fixed;
            else if (value == u"separated")
                m_layout.format = RecordLayout::Format::Separated;
            else if (value == u"pattern")
                m_layout.format = RecordLayout::Format::Pattern;
            else
                fault(QStringLiteral("\"%1\" não é fixed, separated nem pattern").arg(value));
        } else if (m_key == u"separator") {
            if (value.size() != 1)
                fault(QStringLiteral("o separador é um caractere, não \"%1\"").arg(value));
            m_layout.separator = value.front();
        } else if (m_key == u"recordEnd") {
            RecordEnd end{{}, false};
            for (const QString &name : value.split(u',')) {
                const QString trimmed = name.trimmed();
                const auto byte =
                    trimmed == u"CRLF" ? std::optional('\n') : framingByteNamed(trimmed);
                if (!byte) {
                    fault(QStringLiteral("\"%1\" não é CR, LF, CRLF, ETX, EOT nem um byte em "
                                         "hexadecimal (03)")
                              .arg(trimmed));
                }
                end.ends += *byte;
                end.dropCarriageReturn = end.dropCarriageReturn || trimmed == u"CRLF";
            }
            m_layout.recordEnd = end;
        } else if (m_key == u"header") {
            m_layout.header = expression(value);
        } else if (m_key == u"recordStart") {
            const auto byte = framingByteNamed(value);
            if (!byte)
                fault(
                    QStringLiteral("\"%1\" não é STX nem um byte em hexadecimal (02)").arg(value));
            m_layout.recordStart = byte;
        } else if (m_key == u"exchange") {
            m_layout.exchange = value;
        } else if (m_key == u"length") {
            m_layout.length = number(value, 0, QStringLiteral("um comprimento (0 ou mais)"));
            if (m_layout.length > kMaxRecordLength) {
                fault(QStringLiteral("nenhum registro passa de %1 caracteres; %2 não chega")
                          .arg(kMaxRecordLength)
                          .arg(m_layout.length));
            }
        } else if (m_key == u"pattern") {
            m_layout.recordPattern = expression(value);
        } else if (m_key == u"dateOrder") {
            const auto order = dateOrderNamed(value);
            if (!order)
                fault(QStringLiteral("\"%1\" não é day-month nem month-day").arg(value));
            m_dateOrder = *order;
        } else if (m_key.startsWith(u"ignore") && m_key.size() > 6 &&
                   std::all_of(m_key.begin() + 6, m_key.end(),
                               [](QChar c) { return c.isDigit(); })) {
            m_layout.ignore << expression(value);
        } else {
            fault(QStringLiteral("chave desconhecida em [Layout] (são exchange, format, "
                                 "separator, recordEnd, recordStart, header, length, pattern, "
                                 "dateOrder, ignore1, "
                                 "ignore2, ...)"));
        }
        m_layoutKeys.insert(m_key, m_line);
    }

    void checkLayout()
    {
        const auto only = [&](const QString &key, RecordLayout::Format format,
                              const QString &name) {
            if (!m_layoutKeys.contains(key) || m_layout.format == format)
                return;
            m_line = m_layoutKeys.value(key);
            m_key = key;
            fault(QStringLiteral("%1 só vale com format=%2").arg(key, name));
        };
        only(QStringLiteral("separator"), RecordLayout::Format::Separated,
             QStringLiteral("separated"));
        only(QStringLiteral("length"), RecordLayout::Format::Fixed, QStringLiteral("fixed"));
        only(QStringLiteral("header"), RecordLayout::Format::Separated,
             QStringLiteral("separated"));
        only(QStringLiteral("pattern"), RecordLayout::Format::Pattern, QStringLiteral("pattern"));
        if (m_layout.format == RecordLayout::Format::Pattern &&
            !m_layoutKeys.contains(QStringLiteral("pattern"))) {
            m_line = m_layoutKeys.value(QStringLiteral("format"));
            m_key = QStringLiteral("format");
            fault(QStringLiteral("format=pattern pede a chave pattern em [Layout]"));
        }
    }

    // "START,LENGTH" (fixed), "COLUMN" or "COLUMN-COLUMN" (separated), "GROUP" (pattern), then
    // what follows the place's last comma in `rest`.
    FieldPlace place(const QString &value, bool difference, QString &rest) const
    {
        const bool fixed = m_layout.format == RecordLayout::Format::Fixed;
        // A fixed difference is START,LENGTH-START,LENGTH: one comma more before the format.
        static const QRegularExpression fixedDifference(
            QStringLiteral("^\\s*\\d+\\s*,\\s*\\d+\\s*-\\s*\\d+\\s*,\\s*\\d+"));
        const int commas = !fixed                                                  ? 1
                           : difference && fixedDifference.match(value).hasMatch() ? 3
                                                                                   : 2;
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
                fault(QStringLiteral("\"%1\" não é um grupo com nome do pattern (são %2)")
                          .arg(text, namedGroups().join(QStringLiteral(", "))));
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
            place.minus =
                number(columns[1], 1, QStringLiteral("o número de uma coluna (1 ou mais)"));
        return place;
    }

    // "START,LENGTH" of a fixed record; `value` is the key's whole value, for the fault.
    FieldPlace fixedPlace(const QString &text, const QString &value) const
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

    QStringList namedGroups() const
    {
        QStringList names = m_layout.recordPattern.namedCaptureGroups();
        names.removeAll(QString());
        return names;
    }

    void fieldKey(const QString &value)
    {
        const QString fieldName = m_key.section(u'.', 0, 0);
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
                fault(QStringLiteral("\"%1\" não é outgoing, incoming nem internal")
                          .arg(directionName));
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

    void readFormat(CallField which, FieldSpec &spec) const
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
                fault(QStringLiteral("formato de duração \"%1\" desconhecido (são %2)")
                          .arg(spec.format, formats.join(QStringLiteral(", "))));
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
            fault(QStringLiteral("formato de %1 \"%2\" inválido (por exemplo %3)")
                      .arg(date ? QStringLiteral("data") : QStringLiteral("hora"), spec.format,
                           date ? QStringLiteral("dd/MM/yy, yyyy-MM-dd, regional ou epoch")
                                : QStringLiteral("HH:mm:ss, HH:mm, hh:mmAP, regional ou epoch")));
        }
    }

    // A date, time or duration format read as a regular expression would match nothing the
    // exchange prints, and leave the field empty in every call without a word.
    void refuseTextFormat(CallField which, const QString &format) const
    {
        static const QRegularExpression dateOrTime(
            QStringLiteral("^(?=.*(dd|MM|yy|HH|hh|mm|ss))[dMyHhmsAPap:/.' -]+$"));
        if (!kDurationFormats.contains(format) && format != u"regional" && format != kEpochFormat &&
            !dateOrTime.match(format).hasMatch())
            return;
        fault(QStringLiteral("%1 é um campo de texto e não tem formato: depois do lugar vem, se "
                             "preciso, uma expressão regular que tira o valor, não \"%2\"")
                  .arg(callFieldKey(which), format));
    }

    void callsKey(const QString &value)
    {
        const auto direction = std::find(kDirectionKeys.begin(), kDirectionKeys.end(), m_key);
        if (m_key == u"otherwise") {
            const auto named = std::find(kDirectionKeys.begin(), kDirectionKeys.end(), value);
            if (named == kDirectionKeys.end())
                fault(QStringLiteral("\"%1\" não é outgoing, incoming nem internal").arg(value));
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

    void checkFields()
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
    void checkOverlaps()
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

    RecordLayout m_layout;
    QString m_origin;
    qsizetype m_line = 0;
    qsizetype m_fieldsLine = 0;
    QString m_key;
    QMap<QString, qsizetype> m_layoutKeys; // each [Layout] key's line
    QMap<QString, qsizetype> m_fieldLines; // each plain [Fields] key's line
    DateOrder m_dateOrder = DateOrder::AsFormat;
};

QString readLayoutText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler o leiaute %1: %2.")
                          .arg(path, systemReason(file.errorString())));
    }
    // A layout is a page of text; a record sample given in its place is not read whole.
    constexpr qint64 kLongestLayout = 1024 * 1024;
    if (file.size() > kLongestLayout) {
        throw Failure(QStringLiteral("O leiaute %1 tem %2 bytes: não é um leiaute (um leiaute tem "
                                     "poucos kB).")
                          .arg(path)
                          .arg(file.size()));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(file.readAll());
    if (utf8.hasError() || text.contains(QChar(u'\0')))
        throw Failure(QStringLiteral("O leiaute %1 não é texto.").arg(path));
    return text;
}

} // namespace

// A static library's resources are linked in only when something names them.
static QString builtInFolder()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(layouts);
        return true;
    }();
    Q_UNUSED(registered);
    return kBuiltInFolder;
}

RecordLayout parseLayout(const QString &text, const QString &name, const QString &origin)
{
    return LayoutParser(name, origin).parse(text);
}

QStringList builtInLayoutNames()
{
    QStringList names;
    for (const QString &file : QDir(builtInFolder()).entryList({QStringLiteral("*.conf")}))
        names << QFileInfo(file).completeBaseName();
    // By name, not file name: "panasonic-smdr" before "panasonic-smdr-b".
    names.sort();
    return QStringList{kClassicLayoutName} + names;
}

namespace {

std::optional<RecordLayout> builtInLayout(const QString &name)
{
    const QString path = QDir(builtInFolder()).filePath(name + QStringLiteral(".conf"));
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return parseLayout(readLayoutText(path), name, QStringLiteral("embutido ") + name);
}

} // namespace

QList<RecordLayout> builtInLayouts()
{
    QList<RecordLayout> layouts{RecordLayout::classic()};
    for (const QString &name : builtInLayoutNames().mid(1))
        layouts << *builtInLayout(name);
    return layouts;
}

RecordLayout loadLayout(const QString &name, const QString &directory)
{
    if (name.contains(u'/')) {
        const QFileInfo info(name);
        return parseLayout(readLayoutText(name), info.completeBaseName(), name);
    }
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    if (!plainName.match(name).hasMatch() || name.startsWith(u'.')) {
        throw Failure(QStringLiteral("Nome de leiaute inválido: \"%1\" (letras, algarismos, "
                                     "'-', '_' e '.'; ou o caminho de um arquivo).")
                          .arg(name));
    }
    const QString path = QDir(directory).filePath(name + QStringLiteral(".conf"));
    if (QFileInfo::exists(path))
        return parseLayout(readLayoutText(path), name, path);
    if (name == kClassicLayoutName)
        return RecordLayout::classic();
    if (auto builtIn = builtInLayout(name))
        return std::move(*builtIn);
    throw Failure(QStringLiteral("O leiaute \"%1\" não existe: não há %2 e os leiautes embutidos "
                                 "são %3.")
                      .arg(name, path, builtInLayoutNames().join(QStringLiteral(", "))));
}
