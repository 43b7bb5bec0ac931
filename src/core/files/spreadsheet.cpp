#include "files/spreadsheet.h"

#include "call/separatedvalues.h"
#include "common/failure.h"
#include "common/systemerror.h"
#include "record/windows1252.h"

#include <algorithm>
#include <optional>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

bool isUtf8(QByteArrayView bytes)
{
    // Stateless: an accented letter cut at the line's end is an error, not a wait for more.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    return !utf8.hasError();
}

// A file that is UTF-8 in some lines and Windows-1252 in others would have one of them stored
// garbled ("JoÃ£o"): it is refused at the first line that differs from the first accented one.
void checkOneEncoding(QByteArrayView text)
{
    std::optional<bool> utf8;
    int line = 1;
    for (qsizetype start = 0; start < text.size(); ++line) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView bytes = text.sliced(start, end - start);
        start = end + 1;
        if (isAscii(bytes))
            continue;
        const bool lineUtf8 = isUtf8(bytes);
        if (!utf8) {
            utf8 = lineUtf8;
        } else if (*utf8 != lineUtf8) {
            throw Failure(
                QStringLiteral("linha %1: está em %2, e as linhas antes dela em %3; "
                               "grave o arquivo todo numa só codificação")
                    .arg(line)
                    .arg(lineUtf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252"),
                         lineUtf8 ? QStringLiteral("Windows-1252") : QStringLiteral("UTF-8")));
        }
    }
}

QString decode(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    checkOneEncoding(view);
    return fromWindows1252(view.toByteArray());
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

QList<SpreadsheetRow> readSpreadsheet(const QByteArray &bytes)
{
    const QString text = decode(bytes);
    SeparatedValues records(text, u';', SeparatedValues::Blanks::Kept);
    QList<SpreadsheetRow> rows;
    while (const auto record = records.next()) {
        QStringList fields;
        for (const QString &field : record->fields)
            fields << restored(field);
        rows.append({record->line, fields});
    }
    if (records.openQuoteLine() > 0) {
        throw Failure(QStringLiteral("linha %1: aspas abertas e não fechadas até o fim do arquivo")
                          .arg(records.openQuoteLine()));
    }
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

Failure importLineFailure(const QString &path, int line, const QString &reason)
{
    return nothingImported(path, QStringLiteral("linha %1: %2").arg(line).arg(reason));
}

QList<SpreadsheetRow> readImportFile(const QString &path, const QStringList &columns)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw nothingImported(path, systemReason(file.errorString()));
    QList<SpreadsheetRow> rows;
    try {
        rows = readSpreadsheet(file.readAll());
    } catch (const Failure &error) {
        throw nothingImported(path, error.message());
    }
    if (rows.isEmpty())
        throw nothingImported(path, QStringLiteral("o arquivo está vazio"));
    QStringList header;
    for (const QString &name : rows.first().fields)
        header << name.trimmed();
    if (header.join(u';').compare(columns.join(u';'), Qt::CaseInsensitive) != 0) {
        throw nothingImported(path, QStringLiteral("a primeira linha deve ser \"%1\", e é \"%2\"")
                                        .arg(columns.join(u';'), header.join(u';')));
    }
    rows.removeFirst();
    if (rows.isEmpty())
        throw nothingImported(path, QStringLiteral("o arquivo só tem a linha de títulos"));
    return rows;
}
