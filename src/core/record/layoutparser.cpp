#include "record/layoutparser.h"

#include "call/quotedtext.h"
#include "call/recordlimit.h"
#include "common/failure.h"

#include <QSet>

namespace {

const QString kLayoutGroup = QStringLiteral("Layout");
const QString kFieldsGroup = QStringLiteral("Fields");
const QString kCallsGroup = QStringLiteral("Calls");

} // namespace

LayoutParser::LayoutParser(const QString &name, const QString &origin) : m_origin(origin)
{
    m_layout.name = name;
    m_layout.format = RecordLayout::Format::Fixed;
}

RecordLayout LayoutParser::parse(const QString &text)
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

void LayoutParser::at(const Entry &entry)
{
    m_line = entry.line;
    m_key = entry.key;
}

void LayoutParser::fault(const QString &reason) const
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

int LayoutParser::number(const QString &text, int minimum, const QString &what) const
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < minimum || value > 100000)
        fault(QStringLiteral("%1 não é %2").arg(quotedText(text), what));
    return value;
}

QRegularExpression LayoutParser::expression(const QString &text) const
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

void LayoutParser::layoutKey(const QString &value)
{
    if (m_key == u"format") {
        if (value == u"fixed")
            m_layout.format = RecordLayout::Format::Fixed;
        else if (value == u"separated")
            m_layout.format = RecordLayout::Format::Separated;
        else if (value == u"pattern")
            m_layout.format = RecordLayout::Format::Pattern;
        else
            fault(QStringLiteral("%1 não é fixed, separated nem pattern").arg(quotedText(value)));
    } else if (m_key == u"separator") {
        if (value.size() != 1)
            fault(QStringLiteral("o separador é um caractere, não %1").arg(quotedText(value)));
        m_layout.separator = value.front();
    } else if (m_key == u"recordEnd") {
        RecordEnd end{{}, false};
        for (const QString &name : value.split(u',')) {
            const QString trimmed = name.trimmed();
            const auto byte = trimmed == u"CRLF" ? std::optional('\n') : framingByteNamed(trimmed);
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
            fault(QStringLiteral("%1 não é STX nem um byte em hexadecimal (02)")
                      .arg(quotedText(value)));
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
            fault(QStringLiteral("%1 não é day-month nem month-day").arg(quotedText(value)));
        m_dateOrder = *order;
    } else if (m_key.startsWith(u"ignore") && m_key.size() > 6 &&
               std::all_of(m_key.begin() + 6, m_key.end(), [](QChar c) { return c.isDigit(); })) {
        m_layout.ignore << expression(value);
    } else {
        fault(QStringLiteral("chave desconhecida em [Layout] (são exchange, format, "
                             "separator, recordEnd, recordStart, header, length, pattern, "
                             "dateOrder, ignore1, "
                             "ignore2, ...)"));
    }
    m_layoutKeys.insert(m_key, m_line);
}
