#include "record/layoutfile.h"

#include "common/failure.h"
#include "common/systemerror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The layouts of widely used exchanges, compiled in: each file cites the maker's description of
// the record.
const QString kBuiltInFolder = QStringLiteral(":/bilhetador/layouts");

const QStringList kDurationFormats = {QStringLiteral("text"),    QStringLiteral("seconds"),
                                      QStringLiteral("h:mm:ss"), QStringLiteral("mm:ss"),
                                      QStringLiteral("h:mm'ss"), QStringLiteral("tenths")};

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
                if (group != u"Layout" && group != u"Fields")
                    fault(QStringLiteral("o grupo [%1] não existe (são [Layout] e [Fields])")
                              .arg(group));
                if (group == u"Fields")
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
            if (m_seen.contains(qualified))
                fault(QStringLiteral("a chave aparece duas vezes"));
            m_seen.insert(qualified, m_line);
            if (group == u"Layout")
                layoutKey(value);
            else
                fieldKey(value);
        }
        check();
        return m_layout;
    }

private:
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

    void layoutKey(const QString &value)
    {
        if (m_key == u"format") {
            if (value == u"fixed")
                m_layout.format = RecordLayout::Format::Fixed;
            else if (value == u"separated")
                m_layout.format = RecordLayout::Format::Separated;
            else
                fault(QStringLiteral("\"%1\" não é fixed nem separated").arg(value));
        } else if (m_key == u"separator") {
            if (value.size() != 1)
                fault(QStringLiteral("o separador é um caractere, não \"%1\"").arg(value));
            m_layout.separator = value.front();
        } else if (m_key == u"recordEnd") {
            if (value == u"CR")
                m_layout.recordEnd = RecordEnd::CR;
            else if (value == u"LF")
                m_layout.recordEnd = RecordEnd::LF;
            else if (value == u"CRLF")
                m_layout.recordEnd = RecordEnd::CRLF;
            else
                fault(QStringLiteral("\"%1\" não é CR, LF nem CRLF").arg(value));
        } else if (m_key == u"exchange") {
            m_layout.exchange = value;
        } else if (m_key == u"length") {
            m_layout.length = number(value, 0, QStringLiteral("um comprimento (0 ou mais)"));
        } else if (m_key.startsWith(u"ignore") && m_key.size() > 6 &&
                   std::all_of(m_key.begin() + 6, m_key.end(),
                               [](QChar c) { return c.isDigit(); })) {
            QRegularExpression pattern(value);
            if (!pattern.isValid()) {
                fault(QStringLiteral("expressão regular inválida (%1, na posição %2)")
                          .arg(pattern.errorString())
                          .arg(pattern.patternErrorOffset() + 1));
            }
            pattern.optimize();
            m_layout.ignore << pattern;
        } else {
            fault(QStringLiteral("chave desconhecida em [Layout] (são exchange, format, "
                                 "separator, recordEnd, length, ignore1, ignore2, ...)"));
        }
    }

    void fieldKey(const QString &value)
    {
        int index = 0;
        while (index < kCallFieldCount && callFieldKey(CallField(index)) != m_key)
            ++index;
        if (index == kCallFieldCount) {
            fault(QStringLiteral("campo desconhecido (são Ramal, Tronco, Data_Final, Hora_Final, "
                                 "Duracao, Numero_Disc, Cod_Usuario e Tipo_Chamada)"));
        }
        m_fieldLines[index] = m_line;
        m_fieldValues[index] = value;
    }

    // Fields are read once the whole [Layout] is known: what a value means depends on the format.
    void readField(int index)
    {
        const auto which = CallField(index);
        m_line = m_fieldLines[index];
        m_key = callFieldKey(which);
        const QString &value = m_fieldValues[index];
        const bool fixed = m_layout.format == RecordLayout::Format::Fixed;
        const int places = fixed ? 2 : 1;
        const qsizetype comma =
            fixed ? value.indexOf(u',', value.indexOf(u',') + 1) : value.indexOf(u',');
        const QString place = comma < 0 ? value : value.left(comma);
        const QStringList numbers = place.split(u',');
        if (numbers.size() != places) {
            fault(fixed ? QStringLiteral("\"%1\" não é INÍCIO,COMPRIMENTO").arg(value)
                        : QStringLiteral("\"%1\" não é o número de uma coluna").arg(value));
        }
        FieldSpec &spec = m_layout.fields[size_t(index)];
        spec.present = true;
        spec.start = number(numbers[0], 1,
                            fixed ? QStringLiteral("a posição do primeiro caractere (1 ou mais)")
                                  : QStringLiteral("o número de uma coluna (1 ou mais)"));
        if (fixed) {
            spec.length = number(numbers[1], 1, QStringLiteral("um comprimento (1 ou mais)"));
            if (m_layout.length > 0 && spec.start + spec.length - 1 > m_layout.length) {
                fault(QStringLiteral("o campo vai até o caractere %1, além do comprimento do "
                                     "registro (%2)")
                          .arg(spec.start + spec.length - 1)
                          .arg(m_layout.length));
            }
        }
        spec.format = comma < 0 ? QString() : value.mid(comma + 1).trimmed();
        readFormat(which, spec);
    }

    void readFormat(CallField which, FieldSpec &spec) const
    {
        if (which == CallField::Duracao) {
            if (spec.format.isEmpty())
                spec.format = QStringLiteral("text");
            if (!kDurationFormats.contains(spec.format)) {
                fault(QStringLiteral("formato de duração \"%1\" desconhecido (são %2)")
                          .arg(spec.format, kDurationFormats.join(QStringLiteral(", "))));
            }
            return;
        }
        const bool date = which == CallField::DataFinal;
        if (!date && which != CallField::HoraFinal) {
            if (!spec.format.isEmpty())
                fault(QStringLiteral("só datas, horas e durações têm formato"));
            return;
        }
        if (spec.format.isEmpty())
            spec.format = QStringLiteral("regional");
        if (spec.format == u"regional")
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
                           date ? QStringLiteral("dd/MM/yy, yyyy-MM-dd ou regional")
                                : QStringLiteral("HH:mm:ss, HH:mm ou regional")));
        }
    }

    void check()
    {
        for (const auto &[key, line] : m_seen.asKeyValueRange()) {
            m_line = line;
            m_key = key.section(u'/', 1);
            if (m_key == u"separator" && m_layout.format != RecordLayout::Format::Separated)
                fault(QStringLiteral("separator só vale com format=separated"));
            if (m_key == u"length" && m_layout.format != RecordLayout::Format::Fixed)
                fault(QStringLiteral("length só vale com format=fixed"));
        }
        for (int index = 0; index < kCallFieldCount; ++index) {
            if (m_fieldLines[index] > 0)
                readField(index);
        }
        // A missing field is told at the group that should hold it.
        m_line = std::max<qsizetype>(m_fieldsLine, 1);
        m_key.clear();
        for (const CallField required : {CallField::DataFinal, CallField::HoraFinal}) {
            if (!m_layout.field(required).present)
                fault(QStringLiteral("falta o campo %1 em [Fields]").arg(callFieldKey(required)));
        }
    }

    RecordLayout m_layout;
    QString m_origin;
    qsizetype m_line = 0;
    qsizetype m_fieldsLine = 0;
    QString m_key;
    QMap<QString, qsizetype> m_seen;
    std::array<qsizetype, kCallFieldCount> m_fieldLines{};
    std::array<QString, kCallFieldCount> m_fieldValues;
};

QString readLayoutText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler o leiaute %1: %2.")
                          .arg(path, systemReason(file.errorString())));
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
    QStringList names{kClassicLayoutName};
    for (const QString &file : QDir(builtInFolder()).entryList({QStringLiteral("*.conf")}))
        names << QFileInfo(file).completeBaseName();
    return names;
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
