#include "files/spreadsheet.h"

#include "call/quotedtext.h"
#include "call/separatedvalues.h"
#include "common/failure.h"
#include "common/systemerror.h"
#include "record/windows1252.h"

#include <algorithm>
#include <optional>
#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// The line in UTF-8, or nothing when its bytes are not UTF-8.
std::optional<QString> fromUtf8(QByteArrayView bytes)
{
    // Stateless: an accented letter cut at the line's end is an error, not a wait for more.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

bool isBlank(QChar c)
{
    return c.unicode() < 33;
}

// Whether a quoted field is still open at the end of `line`, given whether one was open at its
// start: the record then goes on in the next line.
bool quoteOpenAfter(QStringView line, bool open)
{
    bool fieldStart = !open;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (open) {
            if (c != u'"')
                continue;
            if (i + 1 < line.size() && line[i + 1] == u'"') {
                ++i;
            } else {
                open = false;
                fieldStart = false;
            }
        } else if (c == u';') {
            fieldStart = true;
        } else if (c == u'"' && fieldStart) {
            open = true;
        } else if (!isBlank(c)) {
            fieldStart = false;
        }
    }
    return open;
}

// What makes a spreadsheet program take a cell for a formula.
bool startsAFormula(QStringView field)
{
    return !field.isEmpty() && QStringView(u"=+-@\t\r").contains(field.front());
}

bool isPlainNumber(QStringView field)
{
    if (!field.isEmpty() && (field.front() == u'+' || field.front() == u'-'))
        field = field.sliced(1);
    const qsizetype point = field.indexOf(QRegularExpression(QStringLiteral("[.,]")));
    auto digits = [](QStringView part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(),
                                              [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    return point < 0 ? digits(field) : digits(field.left(point)) && digits(field.sliced(point + 1));
}

// A cell that a spreadsheet program would run as a formula is written after a quote, which the
// program shows as text (a dialled +5511... is a plain number and stays as it is); reading it
// back takes the quote off.
QString neutralised(const QString &field)
{
    return startsAFormula(field) && !isPlainNumber(field) ? u'\'' + field : field;
}

QString restored(const QString &field)
{
    return field.startsWith(u'\'') && startsAFormula(QStringView(field).sliced(1)) &&
                   !isPlainNumber(QStringView(field).sliced(1))
               ? field.sliced(1)
               : field;
}

QString quoted(const QString &field)
{
    if (!field.contains(u';') && !field.contains(u'"') && !field.contains(u'\n') &&
        !field.contains(u'\r'))
        return field;
    return u'"' + QString(field).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

} // namespace

std::optional<QString> SpreadsheetReader::nextLine()
{
    if (m_device.atEnd())
        return std::nullopt;
    QByteArray bytes = m_device.readLine();
    ++m_line;
    if (m_line == 1 && bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.endsWith('\n'))
        bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    std::optional<QString> utf8 = fromUtf8(bytes);
    // A file that is UTF-8 in some lines and Windows-1252 in others would have one of them
    // stored garbled ("JoÃ£o"): it is refused at the first line that differs.
    if (!m_utf8) {
        m_utf8 = utf8.has_value();
    } else if (*m_utf8 != utf8.has_value()) {
        const bool lineUtf8 = utf8.has_value();
        throw Failure(
            QStringLiteral("linha %1: está em %2, e as linhas antes dela em %3; "
                           "grave o arquivo todo numa só codificação")
                .arg(m_line)
                .arg(lineUtf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252"),
                     lineUtf8 ? QStringLiteral("Windows-1252") : QStringLiteral("UTF-8")));
    }
    return utf8 ? *utf8 : fromWindows1252(bytes);
}

std::optional<SpreadsheetRow> SpreadsheetReader::next()
{
    QString text;
    int firstLine = 0;
    bool open = false;
    while (const std::optional<QString> line = nextLine()) {
        if (firstLine == 0) {
            if (line->isEmpty())
                continue;
            firstLine = m_line;
        } else {
            text += u'\n';
        }
        text += *line;
        open = quoteOpenAfter(*line, open);
        if (!open)
            break;
    }
    if (firstLine == 0)
        return std::nullopt;
    SeparatedValues records(text, u';', SeparatedValues::Blanks::Kept);
    const std::optional<SeparatedRecord> record = records.next();
    if (open || records.openQuoteLine() > 0) {
        throw Failure(QStringLiteral("linha %1: aspas abertas e não fechadas até o fim do arquivo")
                          .arg(firstLine));
    }
    SpreadsheetRow row{firstLine, {}};
    for (const QString &field : record->fields)
        row.fields << restored(field);
    return row;
}

QList<SpreadsheetRow> readSpreadsheet(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    SpreadsheetReader reader(buffer);
    QList<SpreadsheetRow> rows;
    while (std::optional<SpreadsheetRow> row = reader.next())
        rows.append(std::move(*row));
    return rows;
}

QString spreadsheetLine(const QStringList &fields)
{
    QStringList quotedFields;
    for (const QString &field : fields)
        quotedFields << quoted(neutralised(field));
    return quotedFields.join(u';') + QStringLiteral("\r\n");
}

QByteArray writeSpreadsheet(const QList<QStringList> &rows, SpreadsheetEncoding encoding)
{
    QString text;
    for (const QStringList &row : rows)
        text += spreadsheetLine(row);
    if (encoding == SpreadsheetEncoding::Windows1252)
        return toWindows1252(text);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

namespace {

Failure nothingImported(const QString &path, const QString &reason)
{
    return Failure(QStringLiteral("Nada foi importado de %1: %2").arg(path, reason));
}

} // namespace

ImportFile::ImportFile(const QString &path, const QStringList &columns) : m_path(path), m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw nothingImported(path, systemReason(m_file.errorString()));
    m_reader = std::make_unique<SpreadsheetReader>(m_file);
    std::optional<SpreadsheetRow> first;
    try {
        first = m_reader->next();
    } catch (const Failure &error) {
        throw nothingImported(path, error.message());
    }
    if (!first)
        throw nothingImported(path, QStringLiteral("o arquivo está vazio"));
    QStringList header;
    for (const QString &name : first->fields)
        header << name.trimmed();
    if (header.join(u';').compare(columns.join(u';'), Qt::CaseInsensitive) != 0) {
        throw nothingImported(path,
                              QStringLiteral("a primeira linha deve ser \"%1\", e é %2")
                                  .arg(columns.join(u';'), quotedText(header.join(u';'), 80)));
    }
}

ImportFile::~ImportFile() = default;

std::optional<SpreadsheetRow> ImportFile::next()
{
    std::optional<SpreadsheetRow> row;
    try {
        row = m_reader->next();
    } catch (const Failure &error) {
        throw nothingImported(m_path, error.message());
    }
    if (!row && !m_anyRow)
        throw nothingImported(m_path, QStringLiteral("o arquivo só tem a linha de títulos"));
    if (row && m_file.error() != QFileDevice::NoError)
        throw nothingImported(m_path, systemReason(m_file.errorString()));
    m_anyRow = true;
    return row;
}

Failure ImportFile::lineFailure(int line, const QString &reason) const
{
    return nothingImported(m_path, QStringLiteral("linha %1: %2").arg(line).arg(reason));
}
